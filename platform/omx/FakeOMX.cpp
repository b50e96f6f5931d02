// The in-process OMX service: node table, recording, and the one
// service thread on which component work runs and messages leave.
#include <platform/omx_fake.h>

#include "component.h"

#include <unistd.h>

namespace platform {

using android::Mutex;
using android::sp;
using android::status_t;

FakeOMX::FakeOMX(bool livesLocally) : mLivesLocally(livesLocally)
{
    // Started in the body, when the members are already built, because run() takes mLock and reads
    // the queue at once.
    mThread = std::thread([this] { run(); });
}

namespace {
// Set when the service is destroyed on its own thread (the last
// reference went with a message an observer handled): the loop then
// leaves without touching the object.
thread_local bool tServiceGone = false;
}  // namespace

// Ends the loop in one of two ways. From another thread it waits for run() to return. On the
// service thread itself, reached through flushMessages(), it can only detach, because a thread
// cannot join itself.
FakeOMX::~FakeOMX()
{
    {
        // The lock is given up at the end of this block, before the join: run() must take mLock
        // again to wake from its wait and see mQuit.
        Mutex::Autolock l(mLock);
        mQuit = true;
        mWork.broadcast();
    }
    if (std::this_thread::get_id() == mThread.get_id()) {
        // Set on this thread only. run() tests it after flushMessages() returns, when no member of
        // the service may be read any more.
        tServiceGone = true;
        mThread.detach();
    } else {
        mThread.join();
    }
}

// The caller holds mLock; no lock is taken here. Tasks run one at a time in the order posted, so a
// fill posted before an empty is also queued with the component first.
void FakeOMX::post(std::function<void()> task)
{
    mTasks.push_back(std::move(task));
    mWork.signal();
}

// Waits for a task, runs it under the lock, gathers what the nodes want to say, then sends that
// without the lock. Each turn completes one task and its messages before the next task starts.
void FakeOMX::run()
{
    // Locked by hand: when an observer drops the last reference, the loop
    // returns without the lock, which went with the object.
    mLock.lock();
    for (;;) {
        while (mTasks.empty() && !mQuit) {
            // Idle is announced only here and on leaving, after the last task's messages have gone
            // out. That is what lets drain() promise that observers have been called too.
            mBusy = false;
            mIdle.broadcast();
            mWork.wait(mLock);
        }
        // Quitting wins over queued work: tasks still in mTasks are dropped without being run.
        if (mQuit)
            break;
        mBusy = true;
        // Taken off the queue before it runs, so a task that posts another changes mTasks without
        // disturbing this one.
        auto task = std::move(mTasks.front());
        mTasks.pop_front();
        // Runs with mLock held, so a task must use find_l() and the component directly. Calling a
        // public method that locks mLock would block this thread on itself.
        task();
        // Messages leave without the service lock, so observers may call in.
        std::vector<std::pair<sp<android::IOMXObserver>, android::omx_message>> msgs;
        // All nodes are searched, not just the one the task was for, since sendCommand() puts
        // events in an outbox from the caller's thread. Each pair holds a strong reference, so the
        // observer outlives a freeNode() made while its messages are being delivered.
        for (auto &n : mNodes)
            for (auto &m : n.second->outbox)
                msgs.emplace_back(n.second->observer, m);
        // Emptied while the lock is still held, so each message is sent once and those added
        // during delivery wait for a later turn.
        for (auto &n : mNodes)
            n.second->outbox.clear();
        if (!msgs.empty()) {
            mLock.unlock();
            flushMessages(msgs);
            // This test must come before mLock is touched again, as the mutex may have been
            // destroyed with the service.
            if (tServiceGone)
                return;
            mLock.lock();
        }
    }
    mBusy = false;
    mIdle.broadcast();
    mLock.unlock();
}

// Called without mLock. Messages of a node go out in outbox order; a node without an observer has
// its messages dropped.
void FakeOMX::flushMessages(std::vector<std::pair<sp<android::IOMXObserver>, android::omx_message>> &msgs)
{
    for (auto &m : msgs)
        if (m.first != nullptr)
            m.first->onMessage(m.second);
    msgs.clear();  // may drop the last reference to this service
}

// Returns once the queue is empty and the last messages are delivered. It must not be called from
// an observer's onMessage(): mBusy is still true there, and only the thread that would be waiting
// can clear it.
void FakeOMX::drain()
{
    Mutex::Autolock l(mLock);
    while (mBusy || !mTasks.empty())
        mIdle.wait(mLock);
}

// A node id is a number from mNextNode dressed as a pointer; it is looked up and not dereferenced,
// so the id of a freed node gives null. The result is good only while mLock is held, since
// freeNode() may destroy the component afterwards.
FakeOMX::Component *FakeOMX::find_l(node_id node)
{
    auto it = mNodes.find(reinterpret_cast<uintptr_t>(node));
    return it == mNodes.end() ? nullptr : it->second.get();
}

namespace {
// The port a parameter record names; the chip's vendor records have none.
OMX_U32 portOf(OMX_U32 index, const void *params, size_t size)
{
    if (index >= 0xFF000000u || size < 3 * sizeof(OMX_U32))
        return 0;
    // Standard records begin with the size, the version and then the port, each 32 bits, so the
    // port is word 2. That is why at least 12 bytes are asked for above.
    return static_cast<const OMX_U32 *>(params)[2];
}
}  // namespace

// Copies the bytes, so a record stays readable after the caller's structure is gone. A null
// pointer or zero size leaves the bytes empty. The caller holds mLock.
void FakeOMX::record_l(const char *call, OMX_U32 index, OMX_U32 port, const void *bytes, size_t size)
{
    Record r{call, index, port, {}};
    if (bytes && size)
        r.bytes.assign(static_cast<const uint8_t *>(bytes), static_cast<const uint8_t *>(bytes) + size);
    mRecords.push_back(std::move(r));
}

// Read when a node is allocated, so nodes that already exist keep the faults they had. The key is
// the name without ".secure", as allocateNode() looks it up that way.
void FakeOMX::setFaults(const std::string &componentName, const FakeFaults &faults)
{
    Mutex::Autolock l(mLock);
    mFaults[componentName] = faults;
}

std::vector<FakeOMX::Record> FakeOMX::records()
{
    Mutex::Autolock l(mLock);
    return mRecords;
}

// Searches from the newest record back. On no match it returns false and leaves *bytes as it was.
// For sendCommand the command stands in index and its parameter in port, so a flush of port 1 is
// found under OMX_CommandFlush and 1.
bool FakeOMX::lastRecord(const char *call, OMX_U32 index, OMX_U32 port, std::vector<uint8_t> *bytes)
{
    Mutex::Autolock l(mLock);
    for (auto it = mRecords.rbegin(); it != mRecords.rend(); ++it)
        if (it->call == call && it->index == index && it->port == port) {
            *bytes = it->bytes;
            return true;
        }
    return false;
}

// Forgets the history only; live nodes and the faults set by name stay.
void FakeOMX::clearRecords()
{
    Mutex::Autolock l(mLock);
    mRecords.clear();
    mAllocated.clear();
}

// Names are listed as the client asked for them, ".secure" included, for successful allocations
// only. Freeing a node does not remove its name.
std::vector<std::string> FakeOMX::allocatedNames()
{
    Mutex::Autolock l(mLock);
    return mAllocated;
}

size_t FakeOMX::liveNodes()
{
    Mutex::Autolock l(mLock);
    return mNodes.size();
}

// The node is looked up when the task runs, not here, so a node freed in between is simply
// skipped.
void FakeOMX::sendPortSettingsChanged(node_id node, OMX_U32 data2)
{
    Mutex::Autolock l(mLock);
    post([this, node, data2] {
        if (Component *c = find_l(node))
            c->event(OMX_EventPortSettingsChanged, 1, data2);
    });
}

size_t FakeOMX::outputBuffersHeld(node_id node)
{
    Mutex::Autolock l(mLock);
    Component *c = find_l(node);
    return c ? c->heldCount(1) : 0;
}

bool FakeOMX::livesLocally(node_id, pid_t pid) { return mLivesLocally && pid == getpid(); }

// Records the request before any check, so refused allocations are visible too. *node is cleared
// first and stays null on each error return.
status_t FakeOMX::allocateNode(const char *name, const sp<android::IOMXObserver> &observer, node_id *node)
{
    Mutex::Autolock l(mLock);
    *node = nullptr;
    std::string n = name ? name : "";
    record_l("allocateNode", 0, 0, n.data(), n.size());
    FakeComponentSpec spec;
    std::string base = n;
    const std::string secure = ".secure";
    // The name must be longer than the suffix, so ".secure" alone is left whole. "A.secure" has 8
    // characters against 7: the compare starts at position 1, matches, and leaves "A". Secure and
    // plain names thus share one spec and one set of faults.
    if (base.size() > secure.size() && base.compare(base.size() - secure.size(), secure.size(), secure) == 0)
        base.resize(base.size() - secure.size());
    if (!omx_find_fake_component(base, &spec))
        return OMX_ErrorInvalidComponentName;
    FakeFaults faults = mFaults.count(base) ? mFaults[base] : FakeFaults();
    if (faults.refuseAllocateNode)
        return OMX_ErrorInsufficientResources;
    auto c = std::make_unique<Component>(spec, faults, observer, mLivesLocally);
    // Numbers are counted up rather than reused, so a late task for a freed node cannot hit a
    // newer one.
    const uintptr_t id = mNextNode++;
    c->node = reinterpret_cast<node_id>(id);
    *node = c->node;
    mNodes[id] = std::move(c);
    mAllocated.push_back(n);
    return android::OK;
}

status_t FakeOMX::freeNode(node_id node)
{
    Mutex::Autolock l(mLock);
    record_l("freeNode", 0, 0, nullptr, 0);
    auto it = mNodes.find(reinterpret_cast<uintptr_t>(node));
    if (it == mNodes.end())
        return android::BAD_VALUE;
    // A node freed outside Loaded (or with buffers left) is an IL error,
    // but the service still tears it down.
    const bool clean = it->second->state == OMX_StateLoaded && it->second->buffers.empty();
    // The verdict is taken before this line because erasing destroys the component, and its outbox
    // with it: events not yet gathered are not sent.
    mNodes.erase(it);
    return clean ? android::OK : android::status_t(OMX_ErrorIncorrectStateOperation);
}

// The command is recorded first, then refused by fault or by checkCommand(), and only then
// applied, so a refused command changes nothing in the component.
status_t FakeOMX::sendCommand(node_id node, OMX_COMMANDTYPE cmd, OMX_S32 param)
{
    Mutex::Autolock l(mLock);
    OMX_S32 words[2] = {OMX_S32(cmd), param};
    record_l("sendCommand", OMX_U32(cmd), OMX_U32(param), words, sizeof(words));
    Component *c = find_l(node);
    if (!c)
        return android::BAD_VALUE;
    if (c->faults.refuseCommand)
        return OMX_ErrorIncorrectStateOperation;
    status_t err = c->checkCommand(cmd, param);
    if (err != android::OK)
        return err;
    // The command takes effect now (buffers may be given right after a
    // state or port change is asked for); its events leave from the
    // service thread.
    c->command(cmd, param);
    // An empty task is enough: it wakes run(), which gathers all outboxes after any task and so
    // picks up the events just made.
    post([] {});
    return android::OK;
}

status_t FakeOMX::getParameter(node_id node, OMX_INDEXTYPE index, void *params, size_t size)
{
    Mutex::Autolock l(mLock);
    Component *c = find_l(node);
    if (!c || !params)
        return android::BAD_VALUE;
    status_t err = c->getParameter(index, params, size);
    // Recorded after the component has answered, whether or not it succeeded. An unknown node or
    // null params leaves no record.
    record_l("getParameter", index, portOf(index, params, size), nullptr, 0);
    return err;
}

status_t FakeOMX::setParameter(node_id node, OMX_INDEXTYPE index, const void *params, size_t size)
{
    Mutex::Autolock l(mLock);
    Component *c = find_l(node);
    if (!c || !params)
        return android::BAD_VALUE;
    // Recorded before the fault test, so a setting that is refused can still be found with
    // lastRecord().
    record_l("setParameter", index, portOf(index, params, size), params, size);
    if (c->faults.refuseSet.count(index))
        return OMX_ErrorUnsupportedSetting;
    return c->setParameter(index, params, size);
}

status_t FakeOMX::getConfig(node_id node, OMX_INDEXTYPE index, void *params, size_t size)
{
    Mutex::Autolock l(mLock);
    Component *c = find_l(node);
    if (!c || !params)
        return android::BAD_VALUE;
    record_l("getConfig", index, portOf(index, params, size), nullptr, 0);
    return c->getConfig(index, params, size);
}

status_t FakeOMX::setConfig(node_id node, OMX_INDEXTYPE index, const void *params, size_t size)
{
    Mutex::Autolock l(mLock);
    Component *c = find_l(node);
    if (!c || !params)
        return android::BAD_VALUE;
    record_l("setConfig", index, portOf(index, params, size), params, size);
    return c->setConfig(index, params, size);
}

status_t FakeOMX::getState(node_id node, OMX_STATETYPE *state)
{
    Mutex::Autolock l(mLock);
    Component *c = find_l(node);
    if (!c || !state)
        return android::BAD_VALUE;
    *state = c->state;
    return android::OK;
}

status_t FakeOMX::getExtensionIndex(node_id node, const char *name, OMX_INDEXTYPE *index)
{
    Mutex::Autolock l(mLock);
    record_l("getExtensionIndex", 0, 0, name, name ? strlen(name) : 0);
    Component *c = find_l(node);
    if (!c || !name || !index)
        return android::BAD_VALUE;
    // rfind() with position 0 can match only at the start, so this is a prefix test: the extension
    // exists for components whose name begins with "OMX.QNF.".
    if (c->spec.name.rfind("OMX.QNF.", 0) == 0 && strcmp(name, "OMX.QNF.index.ThumbnailMode") == 0) {
        *index = OMX_INDEXTYPE(kThumbnailModeIndex);
        return android::OK;
    }
    return OMX_ErrorUnsupportedIndex;
}

// Accepted only for the input port of an encoder. From then on encodeInput() takes the buffer's
// bytes as metadata naming the frame, not as the frame itself.
status_t FakeOMX::storeMetaDataInBuffers(node_id node, OMX_U32 port, OMX_BOOL enable)
{
    Mutex::Autolock l(mLock);
    record_l("storeMetaDataInBuffers", 0, port, &enable, sizeof(enable));
    Component *c = find_l(node);
    if (!c)
        return android::BAD_VALUE;
    if (c->faults.refuseMetaData || port != 0 || !c->spec.encoder)
        return android::INVALID_OPERATION;
    c->metaDataInput = enable == OMX_TRUE;
    return android::OK;
}

// Refused for a known node too, so the client has to follow size changes by reconfiguring the
// port. The request is still recorded.
status_t FakeOMX::prepareForAdaptivePlayback(node_id node, OMX_U32 port, OMX_BOOL enable, OMX_U32 maxWidth,
                                             OMX_U32 maxHeight)
{
    Mutex::Autolock l(mLock);
    OMX_U32 w[3] = {OMX_U32(enable), maxWidth, maxHeight};
    record_l("prepareForAdaptivePlayback", 0, port, w, sizeof(w));
    return find_l(node) ? android::INVALID_OPERATION : android::BAD_VALUE;
}

status_t FakeOMX::enableGraphicBuffers(node_id node, OMX_U32 port, OMX_BOOL enable)
{
    Mutex::Autolock l(mLock);
    record_l("enableGraphicBuffers", 0, port, &enable, sizeof(enable));
    Component *c = find_l(node);
    if (!c || port != 1 || c->spec.encoder)
        return android::BAD_VALUE;
    // useGraphicBuffer() refuses buffers until this is set, so the client must enable them first.
    c->graphicOutput = enable == OMX_TRUE;
    return android::OK;
}

status_t FakeOMX::getGraphicBufferUsage(node_id node, OMX_U32 port, OMX_U32 *usage)
{
    Mutex::Autolock l(mLock);
    record_l("getGraphicBufferUsage", 0, port, nullptr, 0);
    Component *c = find_l(node);
    if (!c || !usage)
        return android::BAD_VALUE;
    *usage = c->spec.graphicUsage;
    return android::OK;
}

status_t FakeOMX::useBuffer(node_id node, OMX_U32 port, const sp<android::IMemory> &params, buffer_id *buffer)
{
    Mutex::Autolock l(mLock);
    record_l("useBuffer", 0, port, nullptr, 0);
    Component *c = find_l(node);
    if (!c || params == nullptr || params->pointer() == nullptr)
        return android::BAD_VALUE;
    status_t err = c->addBuffer(port, params, nullptr, 0, false, buffer, nullptr);
    // The component gets its turn on the service thread, and only after a buffer was really added.
    // The task keeps the node id and looks it up again, as the node may be freed before it runs.
    if (err == android::OK)
        post([this, node] {
            if (Component *c2 = find_l(node))
                c2->pump();
        });
    return err;
}

status_t FakeOMX::useGraphicBuffer(node_id node, OMX_U32 port, const sp<android::GraphicBuffer> &graphicBuffer,
                                   buffer_id *buffer)
{
    Mutex::Autolock l(mLock);
    record_l("useGraphicBuffer", 0, port, nullptr, 0);
    Component *c = find_l(node);
    // Window buffers are for the output port alone, and only after enableGraphicBuffers() has
    // switched them on.
    if (!c || graphicBuffer == nullptr || port != 1 || !c->graphicOutput)
        return android::BAD_VALUE;
    status_t err = c->addBuffer(port, nullptr, graphicBuffer, 0, false, buffer, nullptr);
    if (err == android::OK)
        post([this, node] {
            if (Component *c2 = find_l(node))
                c2->pump();
        });
    return err;
}

status_t FakeOMX::allocateBuffer(node_id node, OMX_U32 port, size_t size, buffer_id *buffer, void **data)
{
    Mutex::Autolock l(mLock);
    record_l("allocateBuffer", 0, port, &size, sizeof(size));
    Component *c = find_l(node);
    if (!c)
        return android::BAD_VALUE;
    status_t err = c->addBuffer(port, nullptr, nullptr, size, false, buffer, data);
    if (err == android::OK)
        post([this, node] {
            if (Component *c2 = find_l(node))
                c2->pump();
        });
    return err;
}

status_t FakeOMX::allocateBufferWithBackup(node_id node, OMX_U32 port, const sp<android::IMemory> &params,
                                           buffer_id *buffer)
{
    Mutex::Autolock l(mLock);
    record_l("allocateBufferWithBackup", 0, port, nullptr, 0);
    Component *c = find_l(node);
    if (!c || params == nullptr || params->pointer() == nullptr)
        return android::BAD_VALUE;
    // The size comes from the shared memory itself, unlike useBuffer(), which passes 0.
    status_t err = c->addBuffer(port, params, nullptr, params->size(), true, buffer, nullptr);
    if (err == android::OK)
        post([this, node] {
            if (Component *c2 = find_l(node))
                c2->pump();
        });
    return err;
}

status_t FakeOMX::freeBuffer(node_id node, OMX_U32 port, buffer_id buffer)
{
    Mutex::Autolock l(mLock);
    record_l("freeBuffer", 0, port, nullptr, 0);
    Component *c = find_l(node);
    if (!c)
        return android::BAD_VALUE;
    status_t err = c->removeBuffer(port, buffer);
    if (err == android::OK)
        post([this, node] {
            if (Component *c2 = find_l(node))
                c2->pump();
        });
    return err;
}

// Hands an output buffer to the component. The checks and the ownership change happen in this
// call; the queueing follows on the service thread.
status_t FakeOMX::fillBuffer(node_id node, buffer_id buffer)
{
    Mutex::Autolock l(mLock);
    Component *c = find_l(node);
    if (!c)
        return android::BAD_VALUE;
    FakeBuffer *b = c->lookup(buffer);
    if (!b || b->port != 1 || b->withComponent)
        return android::BAD_VALUE;
    if (c->state != OMX_StateExecuting && c->state != OMX_StatePause && c->state != OMX_StateIdle)
        return OMX_ErrorIncorrectStateOperation;
    // Set now and not in the task, so a second hand-over of the same buffer is refused even before
    // the first has been queued.
    b->withComponent = true;
    // The task carries the buffer id, not the pointer, because the buffer may be freed before it
    // runs.
    post([this, node, buffer] {
        if (Component *c2 = find_l(node))
            c2->queueFill(buffer);
    });
    return android::OK;
}

status_t FakeOMX::emptyBuffer(node_id node, buffer_id buffer, OMX_U32 range_offset, OMX_U32 range_length,
                              OMX_U32 flags, OMX_TICKS timestamp)
{
    Mutex::Autolock l(mLock);
    EmptyRecord w{range_offset, range_length, flags, timestamp};
    record_l("emptyBuffer", 0, 0, &w, sizeof(w));
    Component *c = find_l(node);
    if (!c)
        return android::BAD_VALUE;
    // The length is compared with what is left after the offset, because adding the two could wrap
    // in 32 bits. With 1000 bytes allocated and offset 600, a length of 400 passes and 401 is
    // refused.
    FakeBuffer *b = c->lookup(buffer);
    if (!b || b->port != 0 || b->withComponent || range_offset > b->header.nAllocLen ||
        range_length > b->header.nAllocLen - range_offset)
        return android::BAD_VALUE;
    // Counts down the calls that may still pass. With 2, two calls get through and the third and
    // later ones fail; a negative value passes both tests and does not fail. Calls refused below
    // for the state also use up the count.
    if (c->faults.failEmptyAfter == 0)
        return OMX_ErrorHardware;
    if (c->faults.failEmptyAfter > 0)
        c->faults.failEmptyAfter--;
    if (c->state != OMX_StateExecuting && c->state != OMX_StatePause && c->state != OMX_StateIdle)
        return OMX_ErrorIncorrectStateOperation;
    // Reached only when nothing can fail any more; on the error returns above the client still
    // owns the buffer and its header is unchanged.
    b->withComponent = true;
    b->header.nOffset = range_offset;
    b->header.nFilledLen = range_length;
    b->header.nFlags = flags;
    b->header.nTimeStamp = timestamp;
    post([this, node, buffer] {
        if (Component *c2 = find_l(node))
            c2->queueEmpty(buffer);
    });
    return android::OK;
}

}  // namespace platform
