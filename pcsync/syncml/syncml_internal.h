// The session's work space and the engine's internal steps.
#pragma once

#include <pcsync/smlds.h>

#include <pcsync/kvx_list.h>
#include <pcsync/wbxml_decoder.h>
#include <pcsync/wbxml_encoder.h>
#include <pcsync/wbxml_tree.h>

#include <cstdint>

// Session error codes; minus 0x2001 they are the abort codes.
constexpr uint32_t SMLDS_ERR_WBXML = 0x2001;
constexpr uint32_t SMLDS_ERR_SEND = 0x2004;
constexpr uint32_t SMLDS_ERR_RECEIVE = 0x2005;
constexpr uint32_t SMLDS_ERR_NO_DATABASE = 0x2006;
constexpr uint32_t SMLDS_ERR_AUTH = 0x2007;
constexpr uint32_t SMLDS_ERR_PROXY_AUTH = 0x2008;
constexpr uint32_t SMLDS_ERR_PAYMENT = 0x2009;
constexpr uint32_t SMLDS_ERR_EXPECTATION = 0x200A;
constexpr uint32_t SMLDS_ERR_BUSY = 0x200B;
constexpr uint32_t SMLDS_ERR_DONE = 0x200E;
constexpr uint32_t SMLDS_ERR_SERVER = 0x2010;
constexpr uint32_t SMLDS_ERR_SERVER_510 = 0x2011;
constexpr uint32_t SMLDS_ERR_406 = 0x2012;
constexpr uint32_t SMLDS_ERR_511 = 0x2013;

struct SyncDBInfo {
    uint8_t nDBType;
    uint8_t nSyncType;
    const char *pLocalUri;
    char szRemoteUri[101];
    char szLastAnchor[18];
    char szNextAnchor[18];
    const char *pContentType;
    uint16_t nFreeID;
    uint16_t nFreeMem;
    uint32_t nMapTableSize;
    int32_t nAddCount;
    int32_t nReplaceCount;
    int32_t nDeleteCount;
    int32_t nAddCursor;
    int32_t nReplaceCursor;
    int32_t nDeleteCursor;
    kvxWbxmlMap *ptMap;   // in the Map list once created
    uint32_t bAccepted;
    uint32_t bAllSent;
    uint32_t bDatabaseFull;
};

struct SyncItemInfo {
    uint32_t nPimDBLuid;
    uint32_t nParentLuid;
    char *pParent;
    int32_t nTableIndex;
    uint32_t nLocalLuid;
    uint8_t nAdditionType;
    uint32_t bNoResp;
    char szMetaType[68];
    char *pData;
    uint32_t nDataLength;
    char *pServerId;
    char szCmdID[20];
    SyncDBInfo *ptInfo;
};

struct SmldsAction {
    uint16_t nMsgID;
    uint16_t nCmdID;
    char szCmd[20];
    SyncDBInfo *ptInfo;
    int32_t nTableIndex;
};

struct SmldsNotify {
    uint8_t nNotifyType;   // 0 add, 1 replace, 2 delete, 3 delete all
    uint8_t nDBType;
    uint32_t nPimDBLuid;
    uint32_t nAdditionType;
};

struct smldsWorkSpace {
    uint8_t nVersion;
    uint8_t nHeaderStatus;
    uint8_t nAlertError;
    uint8_t nSyncError;
    uint8_t nItemStatus;
    uint8_t nPhase;
    uint32_t bItemsPending;
    uint32_t bFinalReceived;
    uint32_t nServerKind;
    uint32_t nSelector;
    uint32_t bRequested[4];
    uint32_t bNetworkMode;
    uint32_t bMessageHalted;
    uint8_t nCommandCount;
    uint32_t bChunkPending;
    char szUser[27];
    char szPassword[92];
    char szSessionID[65];
    char szDeviceID[33];
    char szTargetUri[257];
    uint16_t nMsgID;
    uint16_t nCmdID;
    char szServerMsgID[34];
    uint32_t nMaxMsgSize;
    kvxWbxmlResults *ptResults;
    kvxWbxmlPut *ptPut;
    uint8_t nSyncInfoIndex;
    SyncInfoRecord *ptRecord;
    kvxList *ptDBInfoList;
    SyncDBInfo *ptCurrentDB;
    kvxList *ptActionList;
    kvxList *ptAddQueue;
    kvxList *ptReplaceQueue;
    kvxList *ptDeleteQueue;
    kvxList *ptAlertList;
    kvxList *ptStatusList;
    kvxList *ptMapList;
    kvxWbxmlDecoderStruct *ptDecoder;
    kvxWbxmlEncoderStruct *ptEncoder;
    // Large object being received.
    uint32_t bLoInProgress;
    char *pLoSource;
    char szLoMetaType[68];
    uint32_t nLoSize;
    kvxBuffer *ptLoBuffer;
    // Large object being sent.
    uint32_t bLoSending;
    char *pLoSendText;
    uint32_t nLoSent;
    uint32_t nLoTotal;
    kvxList *ptUpdateNotifyList;
    kvxList *ptUpdateReceiveList;
    uint32_t bZeroSelected;
    uint32_t bPackageTwoOpen;  // the server's answer to package 1 is not complete yet   // package 0: a first Alert was seen
    // The last message sent, for a resend.
    kvxBuffer *ptLastSent;
};

// Work space.
smldsWorkSpace *smldsGlobalGetWorkSpace();
smldsWorkSpace *smldsGlobalCreateWorkSpace(SyncInfoRecord *record);
void smldsGlobalDeleteWorkSpace();
extern uint8_t nSyncMode;
extern uint8_t nSyncStartType;
extern uint16_t nProfileIndex;

// Database layer.
void smldsDBStart(uint32_t type);
void smldsDBEnd(uint32_t type);
void smldsDBMakeSyncDBInfo(kvxList *list);
int32_t smldsDBGetItem(uint32_t type, uint32_t pimLuid, uint32_t localLuid, char **text, uint32_t *length);
int32_t smldsDBAddItem(uint32_t type, SyncItemInfo *item);
int32_t smldsDBReplaceItem(uint32_t type, SyncItemInfo *item);
int32_t smldsDBDeleteItem(uint32_t type, SyncItemInfo *item);
int32_t smldsDBDeleteAllItem(uint32_t type, uint32_t additionType);
int32_t smldsDBIsDifferentCalendarCategory(uint32_t type, SyncItemInfo *item);
SmldsDbArea *smldsDBArea(smldsWorkSpace *ws, uint32_t type);
void smldsFreeItemInfo(void *item);

// Change tracking.
void smldsUpdateSyncInit(SyncDBInfo *info, uint32_t ownIndex);
void smldsUpdateSaveNotifyList(uint8_t notifyType, uint8_t dbType, uint32_t pimLuid, uint32_t additionType);
void smldsUpdateSaveUpdateList(uint8_t notifyType, uint8_t dbType, uint32_t pimLuid, uint32_t additionType);
void smldsUpdateSaveNotifyMapTable();

// Commands.
void smldsHandleRegister(kvxWbxmlDecoderStruct *dec, bool zeroPackage);
int smldsHandleApplyNextItem();
uint8_t smldsAlertCodeFromText(const char *text);
const char *smldsAlertCodeText(uint8_t code);
kvxWbxmlStatus *smldsBuildMakeStatus(const char *cmdRef, const char *cmd, const char *data);
void smldsGlobalCreateAction(smldsWorkSpace *ws, const char *name, SyncDBInfo *info, int32_t index);
void smldsLargeObjectClear(smldsWorkSpace *ws);

// Message building.
void smldsBuildRegister(kvxWbxmlEncoderStruct *enc);
uint32_t smldsAgentBuildFirstPacket();
uint32_t smldsAgentBuildPacket();
kvxWbxmlAlert *smldsBuildMakeAlert(SyncDBInfo *info, uint8_t code);
kvxWbxmlPut *smldsBuildMakePut();
kvxWbxmlResults *smldsBuildMakeResults(const char *getCmdID);
void smldsBuildMakeMapItem(SyncDBInfo *info, const char *localLuid, const char *serverId);
char *smldsNextCmdID(smldsWorkSpace *ws);
void smldsLocalTime(char out[20]);

// Small text helpers.
char *smldsDup(const char *text);
bool smldsEqualNoCase(const char *a, const char *b);
