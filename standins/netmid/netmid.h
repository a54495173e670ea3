/* Netmid: the communication middleware between the trading client and the
 * broker's back end. C interface; every operation returns 0 for success and
 * an error code otherwise (text through NMI_GetErrorText), unless stated.
 *
 * Threads: NMI_Open, NMI_Send and NMI_Close are called from one client
 * thread at a time (the client's request worker). The status and data
 * callbacks run on the middleware's own thread. */
#ifndef NETMID_NETMID_H
#define NETMID_NETMID_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NMI_EXPORT __attribute__((visibility("default")))

/* Link states reported by NMI_GetLinkState. */
#define NMI_STATE_IDLE 0         /* not started or given up */
#define NMI_STATE_CONNECTING 1   /* first connection under way */
#define NMI_STATE_CONNECTED 5
#define NMI_STATE_RECONNECTING 6

/* Every reply the middleware writes into a caller's buffer, NUL included,
 * fits in this many bytes; a longer reply fails the call instead. */
#define NMI_REPLY_CAPACITY 2048

/* Pushed blocks handed to the data callback: NUL-terminated texts back to
 * back, `length` counting them all with their NULs, at most
 * NMI_PUSH_BLOCK_MAX bytes; one more NUL always follows the block, so a
 * copy of the block and that NUL fits in 8 KiB. */
#define NMI_PUSH_BLOCK_MAX 8191

/* Error codes (texts through NMI_GetErrorText). */
#define NMI_OK 0
#define NMI_ERR_NOT_INITIALISED 1  /* NMI_InitSystem not called (or cleaned up) */
#define NMI_ERR_NOT_STARTED 2      /* NMI_Start not called, or stopped */
#define NMI_ERR_BAD_ARGUMENT 3     /* null pointer, bad record size, channel other than 0 */
#define NMI_ERR_NOT_CONNECTED 4    /* no open link */
#define NMI_ERR_RECONNECTING 5     /* link lost, reconnection under way */
#define NMI_ERR_CONNECT_FAILED 6   /* no server of the list could be reached */
#define NMI_ERR_TIMEOUT 7          /* no reply within the call's time-out */
#define NMI_ERR_ABORTED 8          /* the call's abort handle was signalled */
#define NMI_ERR_LINK_LOST 9        /* the connection broke during the call */
#define NMI_ERR_REPLY_TOO_LONG 10  /* the reply does not fit NMI_REPLY_CAPACITY */
#define NMI_ERR_FRAME_TOO_LARGE 11 /* the server sent a frame above the limit: connection closed */
#define NMI_ERR_PROTOCOL 12        /* the server sent bytes that are not our protocol: connection closed */
#define NMI_ERR_BUSY 13            /* another call is in progress */
#define NMI_ERR_REQUEST_TOO_LONG 14 /* the request does not fit 2,048 bytes */
#define NMI_ERR_PROXY 15           /* the proxy could not be reached or refused the tunnel */
#define NMI_ERR_STOPPED 16         /* the middleware stopped during the call */
#define NMI_ERR_ALREADY 17         /* already initialised / started */
#define NMI_ERR_IN_CALLBACK 18     /* stop or clean-up called from a callback */
#define NMI_ERR_TLS_HANDSHAKE 19   /* no TLS session with the server (not TLS, or the handshake failed) */
#define NMI_ERR_CERT_UNTRUSTED 20  /* the server's certificate does not chain to the set CA */
#define NMI_ERR_CERT_EXPIRED 21    /* the server's certificate is expired or not yet valid */
#define NMI_ERR_CERT_NAME 22       /* the server's certificate names another server */
#define NMI_ERR_CERT_PIN 23        /* the server's public key matches no set pin */
#define NMI_ERR_PLAIN_REFUSED 24   /* no CA or pin set, and plain TCP is not allowed to this server */
#define NMI_ERR_LINK_SETTINGS 25   /* the security settings file cannot be used */
#define NMI_ERR_LINK_SETTINGS_UNREADABLE 26 /* the security settings file is there but cannot be read */

typedef void (*NmiStatusCallback)(uint32_t context, uint32_t oldState, uint32_t newState);
typedef void (*NmiDataCallback)(uint32_t context, const char* data, uint32_t length);
typedef void (*NmiLogTextCallback)(const char* text);
typedef void (*NmiLogDataCallback)(const void* data, uint32_t length);

/* Init record. The field order and values are those the client has always
 * passed; the callbacks are pointer-sized on this host and `size` holds the
 * real size of the record. */
typedef struct NmiInitRecord {
  uint32_t size;
  char systemCode[30];         /* "svelkora" */
  char clientVersion[30];      /* "%d.%d" */
  uint32_t reserved;           /* 0 */
  uint32_t callTimeoutMs;      /* 15000: how long a call waits for its reply */
  uint32_t connectTimeoutSec;  /* 5: time-out of one connect and login */
  uint32_t reconnectRounds;    /* 3: passes down the server list after a lost link */
  uint32_t heartbeatMisses;    /* 3: missed heartbeats that mean a lost link */
  uint32_t heartbeatOn;        /* 1: send heartbeats while idle */
  uint32_t maxFrameKiB;        /* 64: largest frame accepted from the server */
  uint32_t pushQueueDepth;     /* 64: pushed blocks held while the client is busy */
  uint32_t autoReconnect;      /* 1: reconnect after a lost link */
  NmiStatusCallback onStatus;
  NmiDataCallback onData;
  NmiLogTextCallback onLogText;
  NmiLogDataCallback onLogData;
  uint32_t autoRelogin;        /* 1: log in again after a reconnect */
  uint32_t logCalls;           /* 1: report each call through onLogText */
} NmiInitRecord;

/* Open record: exact byte layout, 304 bytes. */
typedef struct NmiServerEntry {
  char address[20];
  uint32_t port;
} NmiServerEntry;

typedef struct NmiOpenRecord {
  uint32_t reserved;
  NmiServerEntry servers[3];
  uint32_t useProxy;
  char proxyAddress[20];
  uint32_t proxyPort;
  char proxyUser[100];
  char proxyPassword[100];
} NmiOpenRecord;

/* The abort handle of a call is an eventfd owned by the caller: a call in
 * progress gives up as soon as it becomes readable. -1 means none. */
typedef int NmiAbortHandle;

NMI_EXPORT int NMI_InitSystem(const NmiInitRecord* init);                        /* ordinal 1 */
NMI_EXPORT int NMI_Start(void);                                                  /* ordinal 2 */
NMI_EXPORT int NMI_Stop(void);                                                   /* ordinal 3 */
NMI_EXPORT int NMI_Kill(void);                                                   /* ordinal 4 */
NMI_EXPORT int NMI_CleanUp(void);                                                /* ordinal 5 */
NMI_EXPORT int NMI_Open(int channel, const NmiOpenRecord* open, int application, int arg4, int arg5,
                        const char* loginRequest, char* reply, int arg8, int timeout); /* ordinal 6 */
NMI_EXPORT int NMI_SetReloginRecord(int channel, const char* loginRequest);     /* ordinal 7 */
NMI_EXPORT int NMI_Close(int channel);                                           /* ordinal 8 */
/* functionNo 0 fetches the next row of the last multi-row request. */
NMI_EXPORT int NMI_Send(int channel, int functionNo, const char* request, char* reply, NmiAbortHandle abort,
                        int timeout);                                            /* ordinal 11 */
NMI_EXPORT int NMI_GetLinkState(int channel);                                    /* ordinal 16 */
NMI_EXPORT int NMI_GetErrorText(int code, char* text, int size);                 /* ordinal 17 */
NMI_EXPORT int NMI_GetMacAddress(char* text256);                                 /* ordinal 18 */
NMI_EXPORT int NMI_GetClientId(char* text256);                                   /* ordinal 20 */

/* Netmid's own: the host path of its security settings file, read at every
 * NMI_Open (null or empty: res/Netmid.ini below the working directory, the
 * installation folder). For hosts and tests that keep it elsewhere. */
NMI_EXPORT int NMI_SetSettingsFile(const char* hostPath);

#ifdef __cplusplus
}
#endif

#endif
