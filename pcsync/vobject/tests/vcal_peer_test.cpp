// The decoder on items written by python's vobject (folding, escapes,
// UTF-8 texts, dates) and by quopri (vCalendar 1.0 quoted-printable lines
// with soft breaks); texts must equal what the writer was given.
#include <pcsync/kvx_buffer.h>
#include <pcsync/vitem.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char kScript[] = R"PY(
import datetime, quopri, random, vobject
from dateutil import tz
rng = random.Random(96)
alphabet = 'abc XYZ019,;:\\\'"=' + ''.join(chr(c) for c in range(0xa0, 0x250)) + '\u65e5\u672c\u8a9e\u3042\uff21\u20ac'
def text(n):
    return ''.join(rng.choice(alphabet) for _ in range(n)).strip() or 'x'
def h(s):
    return s.hex() or '-'
for i in range(120):
    cal = vobject.iCalendar()
    ev = cal.add('vtodo' if i % 4 == 0 else 'vevent')
    summary, desc, loc = text(rng.randrange(1, 200)), text(rng.randrange(1, 400)), text(rng.randrange(1, 30))
    ev.add('summary').value = summary
    ev.add('description').value = desc
    ev.add('location').value = loc
    start = datetime.datetime(rng.randrange(1970, 2100), rng.randrange(1, 13), rng.randrange(1, 29),
                              rng.randrange(24), rng.randrange(60), rng.randrange(60), tzinfo=tz.tzutc())
    ev.add('dtstart').value = start
    raw = cal.serialize().encode('utf-8')
    back = vobject.readOne(raw.decode('utf-8'))
    item = back.vtodo if i % 4 == 0 else back.vevent
    assert item.summary.value == summary and item.description.value == desc
    print('ical', h(raw), h(summary.encode('utf-16-le')), h(desc.encode('utf-16-le')), h(loc.encode('utf-16-le')),
          start.strftime('%Y%m%d%H%M%S'), 3 if i % 4 == 0 else 0)
for i in range(80):
    summary = text(rng.randrange(1, 300))
    qp = quopri.encodestring(summary.encode('utf-8'), quotetabs=True).replace(b'\n', b'\r\n')
    raw = (b'BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:' +
           qp.replace(b'\\', b'\\\\') + b'\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n')
    print('qp', h(raw), h(summary.encode('utf-16-le')))
)PY";

std::string unhex(const std::string &s)
{
    std::string out;
    if (s == "-")
        return out;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(char(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

std::vector<std::vector<std::string>> python_cases()
{
    char path[] = "/tmp/pcsync_vcal_peerXXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return {};
    bool written = write(fd, kScript, sizeof kScript - 1) == ssize_t(sizeof kScript - 1);
    close(fd);
    std::vector<std::vector<std::string>> rows;
    FILE *p = written ? popen((std::string("/usr/bin/python3 ") + path).c_str(), "r") : nullptr;
    std::string line;
    char buf[65536];
    while (p && std::fgets(buf, sizeof buf, p)) {
        line += buf;
        if (line.back() != '\n')
            continue;
        std::istringstream in(line);
        std::vector<std::string> row;
        for (std::string f; in >> f;)
            row.push_back(f);
        rows.push_back(row);
        line.clear();
    }
    if (p)
        pclose(p);
    unlink(path);
    return rows;
}

std::string units(const uint16_t *t)
{
    std::string s;
    for (; t && *t; ++t) {
        s.push_back(char(*t & 0xFF));
        s.push_back(char(*t >> 8));
    }
    return s;
}

VCalData *decode(const std::string &raw)
{
    auto *d = static_cast<VCalData *>(kvxMemAlloc(sizeof(VCalData)));
    d->raw = kvxStrDup(raw.c_str());
    EXPECT_EQ(smldsVitemApiDecodevCal(0, d), 0);
    return d;
}

TEST(VCalPeer, ItemsWrittenByPython)
{
    auto rows = python_cases();
    ASSERT_EQ(rows.size(), 200u) << "python3 with vobject did not run";
    for (const auto &r : rows) {
        std::string raw = unhex(r[1]);
        VCalData *d = decode(raw);
        EXPECT_EQ(units(d->summary), unhex(r[2])) << raw;
        if (r[0] == "ical") {
            EXPECT_EQ(units(d->description), unhex(r[3])) << raw;
            EXPECT_EQ(units(d->location), unhex(r[4])) << raw;
            ASSERT_NE(d->dtStart, nullptr) << raw;
            char when[32];
            std::snprintf(when, sizeof when, "%04d%02d%02d%02d%02d%02d", d->dtStart->year, d->dtStart->month,
                          d->dtStart->day, d->dtStart->hour, d->dtStart->minute, d->dtStart->second);
            EXPECT_EQ(when, r[5]);
            EXPECT_EQ(d->dtStart->utc, 1);
            EXPECT_EQ(d->kind, std::stoi(r[6]));
        }
        smldsVitemApiFreeVCalData(d);
    }
}

}  // namespace
