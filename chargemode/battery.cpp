// Battery monitor: power-supply discovery, the live battery record, the LED
// rule, the charger-connection counter and the 3 s shutdown timers.
#include "lpm.h"

#include <android/log.h>
#include <devsim/devsim.h>
#include <platform/clock.h>
#include <platform/sandbox.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

const char kTag[] = "LPMBattery";
const char kSupplyDir[] = "/sys/class/power_supply";
const char kCableCount[] = "/nvd/factory/batt_cable_count";
const char kVibrator[] = "/sys/class/timed_output/vibrator/enable";
const size_t kNodeText = 128;    // at most 127 bytes of a node
const size_t kUeventBytes = 1024;
const int kUeventBuffer = 64 * 1024;

#define LOGD(...) __android_log_print(ANDROID_LOG_DEBUG, kTag, __VA_ARGS__)
#define LOGI(...) __android_log_print(ANDROID_LOG_INFO, kTag, __VA_ARGS__)
#define LOGW(...) __android_log_print(ANDROID_LOG_WARN, kTag, __VA_ARGS__)
#define LOGE(...) __android_log_print(ANDROID_LOG_ERROR, kTag, __VA_ARGS__)

enum SupplyType { SUPPLY_UNKNOWN = 0, SUPPLY_MAINS = 1, SUPPLY_USB = 2, SUPPLY_WIRELESS = 3, SUPPLY_BATTERY = 4 };

// One value read from the battery supply's directory. The path stays empty until discovery finds a
// readable file, and read_node treats an empty path as unreadable, so a missing node needs no
// special case in the readers.
struct BatteryNode {
    const char *name;  // as logged
    const char *first;
    const char *fallback;
    // Each candidate name has its own scale. A voltage_now of 4200000 is divided by 1000 and a
    // batt_vol of 4200 by 1, so both end as 4200. Only the voltage reading applies the divisor.
    int divisor_first, divisor_fallback;
    std::string path;
    int divisor;
};

// These values index g_nodes, so their order must match the rows of the table.
enum {
    STATUS_PATH, HEALTH_PATH, PRESENT_PATH, CAPACITY_PATH, VOLTAGE_PATH, TEMPERATURE_PATH, TECHNOLOGY_PATH,
    ONLINE_PATH, CHARGETYPE_PATH, CURRENTAVG_PATH, BATTERY_NODES
};

BatteryNode g_nodes[BATTERY_NODES] = {
    {"batteryStatusPath", "status", nullptr, 1, 1, {}, 1},
    {"batteryHealthPath", "health", nullptr, 1, 1, {}, 1},
    {"batteryPresentPath", "present", nullptr, 1, 1, {}, 1},
    {"batteryCapacityPath", "capacity", nullptr, 1, 1, {}, 1},
    {"batteryVoltagePath", "voltage_now", "batt_vol", 1000, 1, {}, 1},
    {"batteryTemperaturePath", "temp", "batt_temp", 1, 1, {}, 1},
    {"batteryTechnologyPath", "technology", nullptr, 1, 1, {}, 1},
    {"batteryOnlinePath", "online", nullptr, 1, 1, {}, 1},
    {"batteryChargetypePath", "charge_type", nullptr, 1, 1, {}, 1},
    {"batteryCurrentavgPath", "current_avg", nullptr, 1, 1, {}, 1},
};

std::vector<std::string> g_chargers;  // supply names, directory order
int g_uevent_fd = -1;
// -1 until the first count, then 0 with neither mains nor USB online, 1 with mains and 2 with USB
// alone. Only a change from 0 is counted, so a cable already in at the first look is not.
int g_cable_state = -1;

// Guards g_info and is held just long enough to copy the record in or out, not while nodes are
// read.
pthread_mutex_t g_record_lock = PTHREAD_MUTEX_INITIALIZER;
BatteryInfo g_info = {BATTERY_STATUS_UNKNOWN, BATTERY_HEALTH_UNKNOWN, 0, 0, 0, 0, 0, 0, 0, 0};

// Guards the two fields below. update_led takes g_record_lock while holding this one, so code
// holding g_record_lock must not take this lock.
pthread_mutex_t g_led_lock = PTHREAD_MUTEX_INITIALIZER;
int g_led_state = 0;
bool g_suspended = false;

// A slot is null until a receiver claims it by compare-and-swap. Slots are not cleared here, so a
// registered receiver must stay callable.
std::atomic<battery_receiver> g_battery_receivers[LPM_RECEIVER_SLOTS];

// Node read: the text with trailing newlines stripped, its length (0 or
// less: unreadable).
int read_node(const std::string &path, char *buffer, size_t size)
{
    // The buffer is terminated before anything can fail, so callers have a valid string whatever
    // the result.
    buffer[0] = '\0';
    if (path.empty())
        return -1;
    const int fd = sandbox_open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        LOGE("Could not open '%s', errno = %d", path.c_str(), errno);
        return -1;
    }
    ssize_t n;
    do
        n = read(fd, buffer, size - 1);
    while (n < 0 && errno == EINTR);
    close(fd);
    if (n <= 0)
        return int(n);
    // A node holding just a newline shrinks to length 0 and so counts as unreadable.
    while (n > 0 && buffer[n - 1] == '\n')
        --n;
    buffer[n] = '\0';
    return int(n);
}

// On failure *value is left untouched, which lets lpm_battery_read keep the previous reading. Text
// without a leading number succeeds with 0, and 3000000000 is clamped to 2147483647.
bool read_number(const std::string &path, int *value)
{
    char text[kNodeText];
    if (read_node(path, text, sizeof(text)) <= 0)
        return false;
    // As atoi, without its undefined overflow.
    const long long v = std::strtoll(text, nullptr, 10);
    *value = int(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    return true;
}

std::string supply_node(const std::string &supply, const char *node)
{
    return std::string(kSupplyDir) + "/" + supply + "/" + node;
}

int read_supply_type(const std::string &supply)
{
    char text[kNodeText];
    if (read_node(supply_node(supply, "type"), text, sizeof(text)) <= 0)
        return SUPPLY_UNKNOWN;
    return power_supply_type_code(text);
}

// True when the supply's "online" reads a text not starting with '0'.
bool supply_online(const std::string &supply)
{
    char text[kNodeText];
    return read_node(supply_node(supply, "online"), text, sizeof(text)) > 0 && text[0] != '0';
}

// Tries the preferred name of each node, then its fallback, and stores the divisor that goes with
// the name found. If neither is readable the entry keeps what it had, so with several battery
// supplies a later one replaces only the nodes it offers.
void set_battery_paths(const std::string &supply)
{
    for (BatteryNode &n : g_nodes) {
        std::string p = supply_node(supply, n.first);
        if (sandbox_access(p.c_str(), R_OK) == 0) {
            n.path = p;
            n.divisor = n.divisor_first;
            continue;
        }
        if (!n.fallback)
            continue;
        p = supply_node(supply, n.fallback);
        if (sandbox_access(p.c_str(), R_OK) == 0) {
            n.path = p;
            n.divisor = n.divisor_fallback;
        }
    }
}

void power_off()
{
    lpm_power_off();
}

// A 3 s (or 1 s) timer on its own thread.
struct Timer {
    // Guards cancelled. The other fields are set before the thread starts and do not change
    // afterwards, so they are read without it.
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    bool cancelled = false;
    // An absolute time on the monotonic clock, not a duration.
    int64_t deadline_ns = 0;
    // Null for the fully charged timer, whose branch in timer_thread does not call it.
    void (*expired)() = nullptr;
    bool fully_charged = false;
    ~Timer()
    {
        pthread_cond_destroy(&cond);
        pthread_mutex_destroy(&lock);
    }
};

// True when it ran to its deadline uncancelled.
bool timer_wait(Timer &t)
{
    pthread_mutex_lock(&t.lock);
    // A wakeup without a cancel goes round again. Because the deadline is absolute, waiting again
    // does not lengthen the delay.
    while (!t.cancelled && platform::clock_cond_wait_until(&t.cond, &t.lock, t.deadline_ns) != ETIMEDOUT) {
    }
    // The flag is checked again under the lock, so a cancel that got in just as the deadline
    // passed still wins.
    const bool expired = !t.cancelled;
    pthread_mutex_unlock(&t.lock);
    return expired;
}

void *timer_thread(void *arg)
{
    // Takes a share of the timer and frees the heap handle made by start_timer. This share keeps
    // the Timer alive after cancel_timer has dropped the monitor's own.
    std::shared_ptr<Timer> t(*static_cast<std::shared_ptr<Timer> *>(arg));
    delete static_cast<std::shared_ptr<Timer> *>(arg);
    // The fully charged timer holds the dim wakelock for its whole wait and releases it whether it
    // expired or was cancelled. The other timers act only on expiry.
    if (t->fully_charged) {
        lpm_power_set_dim_wakelock(1);
        timer_wait(*t);
        lpm_power_set_dim_wakelock(0);
    } else if (timer_wait(*t)) {
        t->expired();
    }
    return nullptr;
}

void disconnection_expired()
{
    LOGD("!@ power_disconnection_handler : power is disconnected so shutdown");
    power_off();
}

void voltage_expired()
{
    LOGD("!@ abnormal_voltage_handler : battery voltage is abnormal so shutdown");
    power_off();
}

void over_current_expired()
{
    LOGD("!@ over_current_handler : over current so shutdown");
    power_off();
}

// Starts a timer thread; null when it cannot be created.
std::shared_ptr<Timer> start_timer(int64_t seconds, void (*expired)(), bool fully_charged)
{
    auto t = std::make_shared<Timer>();
    t->deadline_ns = platform::monotonic_now_ns() + seconds * 1000000000;
    t->expired = expired;
    t->fully_charged = fully_charged;
    // pthread_create passes a single plain pointer, so the shared_ptr travels in a heap copy. The
    // new thread deletes it; if no thread was created, it must be deleted here.
    auto *arg = new std::shared_ptr<Timer>(t);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, timer_thread, arg) != 0) {
        delete arg;
        return nullptr;
    }
    // Nobody joins the thread, so detaching lets its resources go when it ends.
    pthread_detach(thread);
    return t;
}

// Also resets the caller's pointer, since apply_event reads a non-null pointer as "already
// started". An empty pointer is accepted, and cancelling a timer that has finished merely sets a
// flag nobody waits on.
void cancel_timer(std::shared_ptr<Timer> *t)
{
    if (!*t)
        return;
    // Setting the flag under the lock keeps the cancel from falling between the waiter's check and
    // its wait, where the signal would be lost.
    pthread_mutex_lock(&(*t)->lock);
    (*t)->cancelled = true;
    pthread_cond_signal(&(*t)->cond);
    pthread_mutex_unlock(&(*t)->lock);
    t->reset();
}

// Lives on the stack of battery_event_handler and is used by that thread alone, so it needs no
// lock. The flags remember which conditions have already been reported, so that repeated events do
// not report them again.
struct MonitorState {
    std::shared_ptr<Timer> disconnection, voltage, over_current, fully_charged;
    bool interrupted = false, overheat_shown = false, full = false;
};

void start_disconnection_timer(MonitorState &m)
{
    m.disconnection = start_timer(3, disconnection_expired, false);
    // Without a thread there is nothing to count down the 3 s, so the power goes off at once.
    if (!m.disconnection) {
        LOGD("!@ battery_event_handler : failed to create power disconnection thread so shutdown immediately");
        power_off();
    }
}

bool is_abnormal_voltage(int health)
{
    return health == BATTERY_HEALTH_OVER_VOLTAGE || health == BATTERY_HEALTH_UNDER_VOLTAGE;
}

// Works through each condition separately, from the records before and after an event. User
// activity is mostly triggered by a change, while timers and flags depend on what is already
// running, so an event that changes nothing leaves the countdowns alone.
void apply_event(MonitorState &m, const BatteryInfo &before, const BatteryInfo &b)
{
    // Plug.
    if (b.plugType == 0) {
        if (before.plugType != 0)
            lpm_power_userActivity();
        // Tests the timer and not the plug change, so further events while unplugged do not
        // restart the countdown. Unplugged at 0 s with another event at 2 s, the timer still
        // expires at 3 s.
        if (!m.disconnection)
            start_disconnection_timer(m);
    } else {
        if (before.plugType == 0)
            lpm_power_userActivity();
        if (m.disconnection) {
            LOGD("!@ battery_event_handler : power connects so doesn't shutdown");
            cancel_timer(&m.disconnection);
        }
    }
    // Voltage.
    if (is_abnormal_voltage(b.health)) {
        if (!is_abnormal_voltage(before.health))
            lpm_power_userActivity();
        // A move from over voltage to under voltage keeps the running timer, as both count as
        // abnormal.
        if (!m.voltage) {
            m.voltage = start_timer(3, voltage_expired, false);
            if (!m.voltage) {
                LOGD("!@ battery_event_handler : failed to create abnormal voltage thread so shutdown immediately");
                power_off();
            }
        }
    } else if (is_abnormal_voltage(before.health)) {
        lpm_power_userActivity();
        if (m.voltage) {
            LOGD("!@ battery_event_handler : voltage recovers so doesn't shutdown");
            cancel_timer(&m.voltage);
        }
    }
    // Over-current.
    if (b.health != BATTERY_HEALTH_GOOD && b.currentAvg < 0 && b.level <= 0) {
        if (!m.over_current) {
            lpm_power_userActivity();
            m.over_current = start_timer(3, over_current_expired, false);
            if (!m.over_current) {
                LOGD("!@ battery_event_handler : failed to create over current thread so shutdown immediately");
                power_off();
            }
        }
    } else if (m.over_current) {
        lpm_power_userActivity();
        LOGD("!@ battery_event_handler : current recovers so doesn't shutdown");
        cancel_timer(&m.over_current);
    }
    // Charging interruption.
    const bool not_charging = b.status == BATTERY_STATUS_NOT_CHARGING;
    if (not_charging && (b.health == BATTERY_HEALTH_OVERHEAT || b.health == BATTERY_HEALTH_UNSPECIFIED_FAILURE ||
                         b.health == BATTERY_HEALTH_COLD)) {
        if (!m.interrupted) {
            LOGD("!@ battery_event_handler : charging interruption");
            // With an LED to show the fault, one burst of user activity is enough. Without one,
            // the dim wakelock is held for as long as the interruption lasts and is released on
            // recovery below.
            if (lpm_battery_led_present())
                lpm_power_userActivity();
            else
                lpm_power_set_dim_wakelock(1);
            vibrate();
            m.interrupted = true;
        } else {
            LOGD("!@ battery_event_handler : charging interruption stay");
        }
    } else if (m.interrupted) {
        LOGD("!@ battery_event_handler : charging interruption recover");
        if (!lpm_battery_led_present())
            lpm_power_set_dim_wakelock(0);
        m.interrupted = false;
    }
    // Overheat limit.
    if (not_charging && b.health == BATTERY_HEALTH_OVERHEAT_LIMIT) {
        // Kept apart from the interruption above: this state triggers user activity and a
        // vibration once, and holds no wakelock.
        if (!m.overheat_shown) {
            LOGD("!@ battery_event_handler : overheat limit interruption");
            lpm_power_userActivity();
            vibrate();
            m.overheat_shown = true;
        } else {
            LOGD("!@ battery_event_handler : overheat limit interruption stay");
        }
    } else if (m.overheat_shown) {
        LOGD("!@ battery_event_handler : overheat limit interruption recover");
        m.overheat_shown = false;
    }
    // Full.
    if (b.status == BATTERY_STATUS_FULL) {
        if (!m.full) {
            LOGD("!@ battery_event_handler : fully charged");
            // Runs for 1 s with no expiry function, its only effect being the dim wakelock that
            // timer_thread holds meanwhile.
            m.fully_charged = start_timer(1, nullptr, true);
            if (!m.fully_charged) {
                LOGD("!@ battery_event_handler : failed to create fully charged thread so user activity");
                lpm_power_userActivity();
            }
            m.full = true;
        } else {
            LOGD("!@ battery_event_handler : fully charged stay");
        }
    } else if (m.full) {
        LOGD("!@ battery_event_handler : start discharging after fully charged");
        cancel_timer(&m.fully_charged);
        m.full = false;
    }
}

void read_broadcast_led()
{
    // The read must come first, as both the broadcast and the LED rule take their data from the
    // stored record.
    lpm_battery_read();
    broadcast_battery_info();
    update_led();
}

void *battery_event_handler(void *)
{
    // The first reading waits 3 s. A device that starts unplugged and stays so therefore powers
    // off about 6 s after this thread starts: 3 s here and 3 s on the timer.
    platform::clock_sleep_ns(int64_t(3) * 1000000000);
    MonitorState m;
    read_broadcast_led();
    // apply_event runs only after an event, so a start without a charger needs its countdown begun
    // here.
    if (lpm_battery_info().plugType == 0)
        start_disconnection_timer(m);
    for (;;) {
        // Blocks until a power-supply event arrives; other events and failed waits simply go round
        // again.
        while (!wait_for_battery_event()) {
        }
        // Must be copied before the next call replaces the stored record, or apply_event would see
        // no change.
        const BatteryInfo before = lpm_battery_info();
        read_broadcast_led();
        apply_event(m, before, lpm_battery_info());
    }
    return nullptr;
}

}  // namespace

void lpm_battery_suspend_receiver(int suspended)
{
    pthread_mutex_lock(&g_led_lock);
    g_suspended = suspended != 0;
    // Released before update_led, which takes the same non-recursive lock and would otherwise
    // deadlock.
    pthread_mutex_unlock(&g_led_lock);
    update_led();
}

namespace {

bool open_read_write(const char *path)
{
    const int fd = sandbox_open(path, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

}  // namespace

// Matches the whole name, so the text must already have lost its newline, as read_node ensures.
// USB_DCP, USB_CDP and USB_ACA count as mains and only plain "USB" as USB; other text is unknown.
int power_supply_type_code(const char *text)
{
    static const struct {
        const char *name;
        int code;
    } kTypes[] = {{"Battery", SUPPLY_BATTERY}, {"Mains", SUPPLY_MAINS},  {"USB_DCP", SUPPLY_MAINS},
                  {"USB_CDP", SUPPLY_MAINS},   {"USB_ACA", SUPPLY_MAINS}, {"USB", SUPPLY_USB},
                  {"Wireless", SUPPLY_WIRELESS}};
    for (const auto &t : kTypes)
        if (std::strcmp(text, t.name) == 0)
            return t.code;
    return SUPPLY_UNKNOWN;
}

// Decides on the first letter alone, so "Not charging" is recognised by its N. Empty text reaches
// the default case.
int battery_parse_status(const char *text)
{
    switch (text[0]) {
    case 'C': return BATTERY_STATUS_CHARGING;
    case 'D': return BATTERY_STATUS_DISCHARGING;
    case 'F': return BATTERY_STATUS_FULL;
    case 'N': return BATTERY_STATUS_NOT_CHARGING;
    case 'U': return BATTERY_STATUS_UNKNOWN;
    default:
        LOGW("Unknown battery status '%s'", text);
        return BATTERY_STATUS_UNKNOWN;
    }
}

// C, D and G settle the matter by first letter. O and U each begin several states, so those texts
// must match in full; "Overheat" and "OverheatLimit" give different results.
int battery_parse_health(const char *text)
{
    switch (text[0]) {
    case 'C': return BATTERY_HEALTH_COLD;
    case 'D': return BATTERY_HEALTH_DEAD;
    case 'G': return BATTERY_HEALTH_GOOD;
    case 'O':
        if (std::strcmp(text, "Overheat") == 0)
            return BATTERY_HEALTH_OVERHEAT;
        if (std::strcmp(text, "OverheatLimit") == 0)
            return BATTERY_HEALTH_OVERHEAT_LIMIT;
        if (std::strcmp(text, "Over voltage") == 0)
            return BATTERY_HEALTH_OVER_VOLTAGE;
        LOGW("Unknown battery health[1] '%s'", text);
        return BATTERY_HEALTH_UNKNOWN;
    case 'U':
        if (std::strcmp(text, "Unspecified failure") == 0)
            return BATTERY_HEALTH_UNSPECIFIED_FAILURE;
        if (std::strcmp(text, "Under voltage") == 0)
            return BATTERY_HEALTH_UNDER_VOLTAGE;
        if (std::strcmp(text, "Unknown") == 0)
            return BATTERY_HEALTH_UNKNOWN;
        LOGW("Unknown battery health[2] '%s'", text);
        return BATTERY_HEALTH_UNKNOWN;
    default:
        LOGW("Unknown battery health[2] '%s'", text);
        return BATTERY_HEALTH_UNKNOWN;
    }
}

// Text with another first letter gives 0, the same as N, but with a warning.
int battery_parse_chargetype(const char *text)
{
    switch (text[0]) {
    case 'N': return 0;
    case 'F': return 1;
    case 'S': return 2;
    default:
        LOGW("Unknown battery chargetype '%s'", text);
        return 0;
    }
}

bool uevent_is_power_supply(const char *message, size_t length)
{
    length = std::min(length, kUeventBytes);
    // A uevent is a run of NUL-terminated strings, and only the first is searched.
    // "change@/devices/battery/power_supply/battery" matches, while a later
    // "SUBSYSTEM=power_supply" is not looked at. With no NUL, the whole length is searched.
    const size_t text = std::find(message, message + length, '\0') - message;
    static const char kKey[] = "power_supply";
    return std::search(message, message + text, kKey, kKey + sizeof(kKey) - 1) != message + text;
}

// Starts from empty lists, so a repeated call does not add chargers twice or keep old paths.
void lpm_battery_discover()
{
    g_chargers.clear();
    for (BatteryNode &n : g_nodes)
        n.path.clear();
    DIR *dir = sandbox_opendir(kSupplyDir);
    if (!dir) {
        LOGE("Could not open %s\n", kSupplyDir);
    } else {
        // Sorted, so that a listing read twice gives the same order.
        std::vector<std::string> names;
        while (dirent *e = readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        }
        closedir(dir);
        std::sort(names.begin(), names.end());
        for (const std::string &name : names) {
            const int type = read_supply_type(name);
            if (type >= SUPPLY_MAINS && type <= SUPPLY_WIRELESS) {
                char text[kNodeText];
                // Being able to read "online" is enough, whatever it says, so a charger that is
                // unplugged now is still listed and can be noticed later.
                if (read_node(supply_node(name, "online"), text, sizeof(text)) > 0)
                    g_chargers.push_back(name);
            } else if (type == SUPPLY_BATTERY) {
                set_battery_paths(name);
            }
        }
    }
    if (g_chargers.empty())
        LOGE("No charger supplies found");
    for (const BatteryNode &n : g_nodes)
        if (n.path.empty())
            LOGE("%s not found", n.name);
}

// Works on a copy of the last record, so a node that cannot be read keeps its earlier value.
// Status, charge type and plug type are the exceptions: they are worked out afresh and fall back
// to unknown or 0.
void lpm_battery_read()
{
    pthread_mutex_lock(&g_record_lock);
    BatteryInfo b = g_info;
    pthread_mutex_unlock(&g_record_lock);
    char text[kNodeText];
    int v;
    if (read_node(g_nodes[PRESENT_PATH].path, text, sizeof(text)) > 0)
        b.present = text[0] != '0';
    if (read_number(g_nodes[CAPACITY_PATH].path, &v))
        b.level = v;
    if (read_number(g_nodes[VOLTAGE_PATH].path, &v))
        b.voltage = v / g_nodes[VOLTAGE_PATH].divisor;
    if (read_number(g_nodes[TEMPERATURE_PATH].path, &v))
        b.temperature = v;
    if (read_number(g_nodes[ONLINE_PATH].path, &v))
        b.online = v;
    if (read_number(g_nodes[CURRENTAVG_PATH].path, &v))
        b.currentAvg = v;
    b.status = read_node(g_nodes[STATUS_PATH].path, text, sizeof(text)) > 0 ? battery_parse_status(text)
                                                                             : BATTERY_STATUS_UNKNOWN;
    if (read_node(g_nodes[HEALTH_PATH].path, text, sizeof(text)) > 0)
        b.health = battery_parse_health(text);
    bool mains = false, usb = false, wireless = false;
    for (const std::string &charger : g_chargers) {
        if (!supply_online(charger))
            continue;
        // The type is read again instead of being kept from discovery, so a supply that changes
        // type is classed by what it reports now.
        switch (read_supply_type(charger)) {
        case SUPPLY_MAINS: mains = true; break;
        case SUPPLY_USB: usb = true; break;
        case SUPPLY_WIRELESS: wireless = true; break;
        default: LOGW("%s: Unknown power supply type", charger.c_str()); break;
        }
    }
    // Mains wins over USB and USB over wireless when several are online: mains with wireless gives
    // 1, wireless alone gives 4.
    b.plugType = mains ? 1 : usb ? 2 : wireless ? 4 : 0;
    b.chargeType =
        read_node(g_nodes[CHARGETYPE_PATH].path, text, sizeof(text)) > 0 ? battery_parse_chargetype(text) : 0;
    LOGD("!@ batteryStatus : %d  batteryHealth : %d  batteryLevel : %d  plugType : %d  batteryVoltage : %d  "
         "batteryTemperature : %d  batteryChargetype : %d  batteryCurrentavg : %d  batteryPresent : %d "
         "batteryOnline : %d ",
         b.status, b.health, b.level, b.plugType, b.voltage, b.temperature, b.chargeType, b.currentAvg, b.present,
         b.online);
    // The finished record is stored in one step, so readers do not see a mix of old and new
    // fields.
    pthread_mutex_lock(&g_record_lock);
    g_info = b;
    pthread_mutex_unlock(&g_record_lock);
    lpm_battery_count_cable();
}

// Runs on every battery read and adds one to the stored count when a cable appears after there was
// none. Going from 0 to 2 counts; a later change from 2 to 1 does not.
void lpm_battery_count_cable()
{
    bool mains = false, usb = false;
    for (const std::string &charger : g_chargers) {
        if (!supply_online(charger))
            continue;
        const int type = read_supply_type(charger);
        mains = mains || type == SUPPLY_MAINS;
        usb = usb || type == SUPPLY_USB;
    }
    int online = 1;
    // An unreadable node is taken as 1, so it does not hold back the count. A reading of 10 does,
    // yet the state below still moves on, so that connection is not counted later either.
    if (!read_number(g_nodes[ONLINE_PATH].path, &online))
        online = 1;
    // A wireless charger alone counts as no cable, so the next mains or USB connection is a new
    // one.
    if (!mains && !usb) {
        g_cable_state = 0;
        return;
    }
    if (g_cable_state == 0 && online != 10) {
        const int fd = sandbox_open(kCableCount, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            LOGE("Could not open %s", kCableCount);
            // Leaves the state at 0, so the next read with the cable still in tries again.
            return;
        }
        char text[kNodeText];
        ssize_t n = read(fd, text, sizeof(text) - 1);
        if (n < 0) {
            LOGE("Could not read %s", kCableCount);
            n = 0;
        }
        while (n > 0 && text[n - 1] == '\n')
            --n;
        text[n] = '\0';
        // An empty or newly created file gives 0, and a negative count is raised to 0. The upper
        // limit leaves room for the increment: "41" becomes 42, and the largest count written is
        // INT32_MAX.
        const long long count = std::clamp<long long>(std::strtoll(text, nullptr, 10), 0, INT32_MAX - 1);
        // Reading moved the file offset, so without this the new number would be written after the
        // old one.
        if (lseek(fd, 0, SEEK_SET) != 0) {
            LOGE("Could not seek %s", kCableCount);
        } else {
            char out[24];
            const int len = std::snprintf(out, sizeof(out), "%d\n", int(count + 1));
            if (write(fd, out, size_t(len)) != len)
                LOGE("Could not write %s", kCableCount);
            else if (ftruncate(fd, len) != 0)
                LOGE("Could not write %s", kCableCount);
        }
        close(fd);
    }
    g_cable_state = mains ? 1 : 2;
}

BatteryInfo lpm_battery_info()
{
    pthread_mutex_lock(&g_record_lock);
    const BatteryInfo b = g_info;
    pthread_mutex_unlock(&g_record_lock);
    return b;
}

int lpm_battery_init()
{
    LOGI("!@ lpm_battery_init()");
    // Discovery fills the node paths and charger list, which have no lock, so it must finish
    // before the thread that reads them starts.
    lpm_battery_discover();
    g_uevent_fd = devsim_uevent_socket(kUeventBuffer);
    lpm_power_register_receiver(lpm_battery_suspend_receiver);
    pthread_t thread;
    const int err = pthread_create(&thread, nullptr, battery_event_handler, nullptr);
    if (err != 0) {
        LOGE("Error creating thread: %s\n", strerror(err));
        return 0;
    }
    pthread_detach(thread);
    return 0;
}

// Returns the slot number, or -1 when all slots are taken. With call_now the receiver runs on the
// caller's thread with a fresh reading before this returns.
int lpm_battery_register_receiver(battery_receiver receiver, bool call_now)
{
    int slot = -1;
    for (int i = 0; i < LPM_RECEIVER_SLOTS && slot < 0; ++i) {
        LOGD("lpm_battery_register_receiver : %d ", i);
        // Set anew for each slot, because a failed exchange overwrites it with the receiver found
        // there.
        battery_receiver empty = nullptr;
        if (g_battery_receivers[i].compare_exchange_strong(empty, receiver, std::memory_order_acq_rel)) {
            slot = i;
            LOGD("lpm_battery_register_receiver[%d] : %p ", i, reinterpret_cast<void *>(receiver));
        }
    }
    if (slot < 0) {
        LOGE("lpm_battery_register_receiver : exceed limit : %d !", LPM_RECEIVER_SLOTS);
        return -1;
    }
    if (call_now) {
        lpm_battery_read();
        receiver(lpm_battery_info());
    }
    return slot;
}

// Every receiver gets the same copy, on the calling thread and in slot order. No lock is held here
// during the calls, so a receiver may ask for the battery record itself.
void broadcast_battery_info()
{
    const BatteryInfo b = lpm_battery_info();
    for (int i = 0; i < LPM_RECEIVER_SLOTS; ++i) {
        if (battery_receiver r = g_battery_receivers[i].load(std::memory_order_acquire)) {
            LOGD("broadcast_battery_info : call battery_receivers[%d]", i);
            r(b);
        }
    }
}

// A health fault that stops charging is shown whether suspended or not; charging and full are
// shown only while suspended. Charging while not suspended therefore gives 0, which is off.
void update_led()
{
    // Held until after set_light, since the suspend receiver and the monitor thread both come here
    // and the stored state must match the last light set.
    pthread_mutex_lock(&g_led_lock);
    const BatteryInfo b = lpm_battery_info();
    const bool bad_health = b.health == BATTERY_HEALTH_OVERHEAT || b.health == BATTERY_HEALTH_UNSPECIFIED_FAILURE ||
                            b.health == BATTERY_HEALTH_COLD || b.health == BATTERY_HEALTH_OVERHEAT_LIMIT;
    int state = 0;
    const char *what = nullptr;
    if (b.status == BATTERY_STATUS_NOT_CHARGING && bad_health) {
        state = 11;
        what = "not charging";
    } else if (b.status == BATTERY_STATUS_CHARGING && g_suspended) {
        state = 10;
        what = "charging";
    } else if (b.status == BATTERY_STATUS_FULL && g_suspended) {
        state = 14;
        what = "fully charged";
    }
    // The light is written only on a change. The state starts at 0, so an initial "off" sends
    // nothing.
    if (state == g_led_state) {
        if (what)
            LOGD("update_led : stay LED for %s", what);
    } else {
        if (what)
            LOGD("!@ update_led : turn on LED for %s", what);
        else
            LOGD("!@ update_led : turn off LED");
        set_light(1, 0, state, 0, 0, 0);
        g_led_state = state;
    }
    pthread_mutex_unlock(&g_led_lock);
}

int lpm_battery_led_state()
{
    pthread_mutex_lock(&g_led_lock);
    const int s = g_led_state;
    pthread_mutex_unlock(&g_led_lock);
    return s;
}

bool wait_for_battery_event()
{
    pollfd p{g_uevent_fd, POLLIN, 0};
    if (poll(&p, 1, -1) <= 0)
        return false;
    // The extra byte leaves room for the terminator when a message fills all 1024 bytes.
    char message[kUeventBytes + 1];
    const ssize_t n = recv(g_uevent_fd, message, kUeventBytes, 0);
    if (n <= 0)
        return false;
    message[n] = '\0';
    LOGD("wait_for_battery_event : occured : %s ", message);
    return uevent_is_power_supply(message, size_t(n));
}

void vibrate()
{
    const int fd = sandbox_open(kVibrator, O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0) {
        LOGE("!@ vibrate : failed to open vibrator");
        return;
    }
    // The 5 covers the four digits and the newline; a shorter write is logged as a failure.
    if (write(fd, "1000\n", 5) != 5)
        LOGE("!@ vibrate : failed to vibrate");
    close(fd);
}

// Only an unspecified failure counts as not ok; overheat, cold or dead still return true.
bool lpm_battery_health_ok()
{
    return lpm_battery_info().health != BATTERY_HEALTH_UNSPECIFIED_FAILURE;
}

// Either LED node will do, provided it opens for both reading and writing; the second is tried
// only if the first fails.
bool lpm_battery_led_present()
{
    return open_read_write("/sys/class/qnf/led/led_pattern") || open_read_write("/sys/class/leds/led_r/brightness");
}
