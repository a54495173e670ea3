// The middleware table of the real Netmid library.
#include "client/link/middleware.h"

namespace vk {
namespace {

const MiddlewareApi kNetmidApi = {
    NMI_InitSystem, NMI_Start,   NMI_Stop,         NMI_Kill,        NMI_CleanUp,       NMI_Open,       NMI_SetReloginRecord,
    NMI_Close,      NMI_Send,    NMI_GetLinkState, NMI_GetErrorText, NMI_GetMacAddress, NMI_GetClientId,
};

}  // namespace

const MiddlewareApi* NetmidApi() { return &kNetmidApi; }

}  // namespace vk
