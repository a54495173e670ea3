// DisaCert exports: thin C wrappers over the key directory.
#include "standins/disacert/disacert.h"

#include <cstddef>
#include <cstring>

#include "standins/disacert/key_store.h"

static_assert(offsetof(DisaDataBlock, data) == 0);
static_assert(offsetof(DisaDataBlock, length) == sizeof(void*));
static_assert(sizeof(DisaDataBlock::length) == 4);
static_assert(DISA_OK == disacert::kOk && DISA_NO_KEY == disacert::kNoKey && DISA_BAD_PIN == disacert::kBadPin &&
              DISA_BUFFER_TOO_SMALL == disacert::kBufferTooSmall && DISA_BAD_ARGUMENT == disacert::kBadArgument &&
              DISA_STORAGE_ERROR == disacert::kStorageError && DISA_PIN_FORMAT == disacert::kPinFormat);
static_assert(DISA_MAX_PIN_LENGTH == disacert::kMaxPinLength);

namespace {

int ReadInto(disacert::Object which, DisaDataBlock* block, const char* pin) {
  if (!block || !block->data || !pin) return DISA_BAD_ARGUMENT;
  try {
    disacert::SecretBytes object;
    int rc = disacert::ReadObject(disacert::KeyDirectory(), which, pin, object);
    if (rc != DISA_OK) return rc;
    if (object.bytes().size() > block->length) {
      block->length = static_cast<uint32_t>(object.bytes().size());
      return DISA_BUFFER_TOO_SMALL;
    }
    std::memcpy(block->data, object.bytes().data(), object.bytes().size());
    block->length = static_cast<uint32_t>(object.bytes().size());
    return DISA_OK;
  } catch (...) {
    return DISA_STORAGE_ERROR;
  }
}

}  // namespace

extern "C" {

int IsKeyExist(void) {
  try {
    return disacert::KeyPresent(disacert::KeyDirectory()) ? DISA_OK : DISA_NO_KEY;
  } catch (...) {
    return DISA_NO_KEY;
  }
}

int VerifyPin(const char* pin) {
  if (!pin) return DISA_BAD_ARGUMENT;
  try {
    return disacert::CheckPin(disacert::KeyDirectory(), pin);
  } catch (...) {
    return DISA_STORAGE_ERROR;
  }
}

int ChangePass(const char* newPin, const char* oldPin) {
  if (!newPin || !oldPin) return DISA_BAD_ARGUMENT;
  try {
    return disacert::ChangePin(disacert::KeyDirectory(), oldPin, newPin);
  } catch (...) {
    return DISA_STORAGE_ERROR;
  }
}

int ReadRootCert(DisaDataBlock* block, const char* pin) { return ReadInto(disacert::Object::kRootCert, block, pin); }
int ReadCert(DisaDataBlock* block, const char* pin) { return ReadInto(disacert::Object::kCert, block, pin); }
int ReadPriKey(DisaDataBlock* block, const char* pin) { return ReadInto(disacert::Object::kPrivateKey, block, pin); }

}  // extern "C"
