/*
 * Exercises the INI configuration calls from three sides: text parsed and edited in memory, input
 * that must be refused or cut, and files saved and opened below a temporary root. The in-memory
 * checks compare the complete formatted text, so line order, spacing and comments are tested along
 * with the values. The file test changes PLATFORM_ROOT and the umask, which belong to the whole
 * process, and puts both back.
 */
#include <voss/voss.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// The formatted text is malloc'ed, so it is copied and freed here. n stays 0 if there is no text.
std::string text_of(const tlqnTelCfg_T *cfg)
{
    size_t n = 0;
    char *t = tlqn_format_tel_cfg(cfg, &n);
    std::string s(t ? t : "", n);
    std::free(t);
    return s;
}

tlqnTelCfg_T *parse(const std::string &s)
{
    return tlqn_parse_tel_cfg(s.data(), s.size());
}

TEST(VossConfig, IntsAndTextsRoundTripMissingKeysAreNegativeCommentsStay)
{
    // Mixes everything a hand-edited file may hold: a key above any section, both comment signs,
    // stray blanks, a CRLF ending, and a line that is neither key nor section.
    const std::string original =
        "# written by hand\n"
        "top=1\n"
        "[SystemSettings]\n"
        "; the CP port\n"
        "diag_port =  /dev/cplinkdev4  \n"
        "cache_size=0x10\r\n"
        "garbage line kept\n"
        "\n"
        "[SDSettings]\n"
        "folder_num = -3\n";
    tlqnTelCfg_T *cfg = parse(original);
    ASSERT_NE(cfg, nullptr);
    // Apart from the '\r' the text must come back byte for byte, including the odd spacing around
    // diag_port.
    EXPECT_EQ(text_of(cfg), std::string(original).erase(original.find('\r'), 1));

    int v = 0;
    char text[64];
    EXPECT_EQ(tlqn_get_int_value(cfg, "SystemSettings/cache_size", &v), 0);
    // The value is written as 0x10, so the reader has to honour the hexadecimal prefix.
    EXPECT_EQ(v, 16);
    EXPECT_EQ(tlqn_get_int_value(cfg, "SDSettings/folder_num", &v), 0);
    EXPECT_EQ(v, -3);
    EXPECT_EQ(tlqn_get_int_value(cfg, "top", &v), 0);
    EXPECT_EQ(v, 1);
    // The blanks around the value are not part of it: 15 is the length of the bare path.
    EXPECT_EQ(tlqn_get_char_array(cfg, "SystemSettings/diag_port", text, sizeof(text)), 15);
    EXPECT_STREQ(text, "/dev/cplinkdev4");

    struct {
        // Each key misses in its own way: unknown key, unknown section, a sectioned key asked for
        // without its section, and a key that exists only in another section.
        const char *key;
    } missing[] = {{"SystemSettings/nope"}, {"Nope/cache_size"}, {"cache_size"}, {"SDSettings/diag_port"}};
    for (const auto &m : missing) {
        EXPECT_LT(tlqn_get_int_value(cfg, m.key, &v), 0) << m.key;
        EXPECT_LT(tlqn_get_char_array(cfg, m.key, text, sizeof(text)), 0) << m.key;
    }
    EXPECT_LT(tlqn_get_int_value(cfg, "SystemSettings/diag_port", &v), 0);  // not a number

    // An existing key is rewritten in place, in the plain "key = value" spacing. A new key goes
    // after the last key of its section, ahead of the garbage line, and a new section goes to the
    // end after a blank line.
    ASSERT_EQ(tlqn_set_int_value(cfg, "SDSettings/folder_num", 4), 0);
    ASSERT_EQ(tlqn_set_int_value(cfg, "SystemSettings/log_size", 200), 0);
    ASSERT_EQ(tlqn_set_char_array(cfg, "TCPSettings/address", "127.0.0.1"), 0);
    ASSERT_EQ(tlqn_add_comment(cfg, "TCPSettings/address", "where the PC tool connects", "127.0.0.1"), 0);
    // Repeated on purpose: the expected text below has the comment once.
    ASSERT_EQ(tlqn_add_comment(cfg, "TCPSettings/address", "where the PC tool connects", "127.0.0.1"), 0);
    EXPECT_LT(tlqn_add_comment(cfg, "TCPSettings/none", "c", "d"), 0);
    EXPECT_EQ(text_of(cfg),
              "# written by hand\n"
              "top=1\n"
              "[SystemSettings]\n"
              "; the CP port\n"
              "diag_port =  /dev/cplinkdev4  \n"
              "cache_size=0x10\n"
              "log_size = 200\n"
              "garbage line kept\n"
              "\n"
              "[SDSettings]\n"
              "folder_num = 4\n"
              "\n"
              "[TCPSettings]\n"
              "# where the PC tool connects (default: 127.0.0.1)\n"
              "address = 127.0.0.1\n");

    tlqnTelCfg_T *again = parse(text_of(cfg));
    EXPECT_EQ(tlqn_get_int_value(again, "SystemSettings/log_size", &v), 0);
    EXPECT_EQ(v, 200);
    // Formatting and parsing again must settle, otherwise a file would change with every save.
    EXPECT_EQ(text_of(again), text_of(cfg));
    tlqn_close_tel_cfg(&again);
    tlqn_close_tel_cfg(&cfg);
    EXPECT_EQ(cfg, nullptr);
    // The first close set cfg to null, and closing a null handle must do no harm.
    tlqn_close_tel_cfg(&cfg);
}

TEST(VossConfig, BadKeysAndValuesAreRefusedLongTextsAreCut)
{
    tlqnTelCfg_T *cfg = tlqn_create_tel_cfg("DIAG_CONFIG", 1);
    ASSERT_NE(cfg, nullptr);
    // Each of these would be lost or misread in the file form. "S/a=b", for one, would be written
    // as "a=b = 1" and read back as key "a".
    const char *bad_keys[] = {"", "S/", "S/a=b", "S/[x]", "S/a\nb", " S/a", "S/a ", "S]/a"};
    for (const char *k : bad_keys)
        EXPECT_LT(tlqn_set_int_value(cfg, k, 1), 0) << k;
    EXPECT_LT(tlqn_set_int_value(cfg, nullptr, 1), 0);
    EXPECT_LT(tlqn_set_char_array(cfg, "S/a", "two\nlines"), 0);
    EXPECT_LT(tlqn_set_char_array(cfg, "S/a", nullptr), 0);
    EXPECT_LT(tlqn_set_int_value(nullptr, "S/a", 1), 0);
    // A refused call leaves nothing behind, not even an empty [S] section.
    EXPECT_EQ(text_of(cfg), "");

    ASSERT_EQ(tlqn_set_char_array(cfg, "S/a", "0123456789"), 0);
    char small[5];
    // Five bytes hold four characters and the NUL, and the result is the copied length, not the
    // full 10.
    EXPECT_EQ(tlqn_get_char_array(cfg, "S/a", small, sizeof(small)), 4);
    EXPECT_STREQ(small, "0123");
    EXPECT_LT(tlqn_get_char_array(cfg, "S/a", small, 0), 0);
    ASSERT_EQ(tlqn_set_char_array(cfg, "S/n", "99999999999"), 0);
    int v = 5;
    EXPECT_LT(tlqn_get_int_value(cfg, "S/n", &v), 0);  // beyond int
    // The number is above 2147483647, and a failed read must leave the caller's variable as it
    // was.
    EXPECT_EQ(v, 5);
    ASSERT_EQ(tlqn_set_int_value(cfg, "top", 2), 0);
    // "top" was set last but has to stand above [S]; below that header it would belong to section
    // S.
    EXPECT_EQ(text_of(cfg), "top = 2\n[S]\na = 0123456789\nn = 99999999999\n");
    tlqn_close_tel_cfg(&cfg);
}

TEST(VossConfig, SaveAndOpenGoThroughTheRoot)
{
    char tmpl[] = "/tmp/voss_cfg.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string root = tmpl;
    // Set before the first path is used, so that "/data/..." resolves below the temporary
    // directory, as the direct read of the file further down confirms.
    setenv("PLATFORM_ROOT", root.c_str(), 1);
    ASSERT_EQ(system(("mkdir -p " + root + "/data").c_str()), 0);

    EXPECT_EQ(tlqn_open_tel_cfg("/data/tlqn_tel_diag.cfg", 1), nullptr);
    tlqnTelCfg_T *cfg = tlqn_create_tel_cfg("DIAG_CONFIG", 1);
    ASSERT_EQ(tlqn_set_int_value(cfg, "SDSettings/folder_num", 7), 0);
    ASSERT_EQ(tlqn_save_tel_cfg("/data/tlqn_tel_diag.cfg", &cfg), 0);
    // A save consumes the handle, which is why the test opens the file again before each further
    // step.
    EXPECT_EQ(cfg, nullptr);
    std::ifstream in(root + "/data/tlqn_tel_diag.cfg");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "[SDSettings]\nfolder_num = 7\n");

    cfg = tlqn_open_tel_cfg("/data/tlqn_tel_diag.cfg", 1);
    ASSERT_NE(cfg, nullptr);
    int v = 0;
    EXPECT_EQ(tlqn_get_int_value(cfg, "SDSettings/folder_num", &v), 0);
    EXPECT_EQ(v, 7);
    // The daemons run with umask 0: the file is 0660 all the same, also
    // when an old copy or a stale temporary file was world-writable.
    chmod((root + "/data/tlqn_tel_diag.cfg").c_str(), 0666);
    std::ofstream(root + "/data/tlqn_tel_diag.cfg.tmp") << "stale";
    chmod((root + "/data/tlqn_tel_diag.cfg.tmp").c_str(), 0666);
    // With no umask to hide behind, any extra permission bit would show in the stat below.
    const mode_t mask = umask(0);
    ASSERT_EQ(tlqn_save_tel_cfg("/data/tlqn_tel_diag.cfg", &cfg), 0);
    umask(mask);
    struct stat st{};
    ASSERT_EQ(stat((root + "/data/tlqn_tel_diag.cfg").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    // The temporary name must be gone after a good save, the stale copy included.
    EXPECT_NE(access((root + "/data/tlqn_tel_diag.cfg.tmp").c_str(), F_OK), 0);
    cfg = tlqn_open_tel_cfg("/data/tlqn_tel_diag.cfg", 1);
    ASSERT_NE(cfg, nullptr);
    // A directory that does not exist fails the save and still releases.
    EXPECT_LT(tlqn_save_tel_cfg("/nowhere/x.cfg", &cfg), 0);
    EXPECT_EQ(cfg, nullptr);
    unsetenv("PLATFORM_ROOT");
    ASSERT_EQ(system(("rm -rf " + root).c_str()), 0);
}

}  // namespace
