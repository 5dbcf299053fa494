/*
 * Checks reading, writing and deleting keys in ini files, through free functions that take a path
 * and through a ProfileFile object. The fixture gives a test its own temporary folder and removes
 * it afterwards. Tests put raw bytes into a file there, call the functions, then compare single
 * values or the whole file byte for byte. The byte comparison shows that an edit leaves the other
 * lines, the line endings and the encoding as they were.
 */
#include "platform/core/Profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace krel;
namespace fs = std::filesystem;

namespace {

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "krel-profile-XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so pattern holds the real folder name
        // afterwards.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern + "/";
        file = dir + "krel.ini";
    }
    void TearDown() override { fs::remove_all(dir); }

    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // next read. Binary mode keeps \r\n and GBK bytes unchanged.
    void Write(const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }
    std::string Read() {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string dir, file;
};

// Holds the awkward cases together: a key before the first section, blanks around key and value, a
// duplicate key, a quoted value, numbers that do not parse cleanly, and a second section equal but
// for case.
const char kSample[] = "; settings\r\n"
                       "orphan=1\r\n"
                       "[GameSet]\r\n"
                       "  Silence = 1  \r\n"
                       "SortFlag=2\r\n"
                       "silence=9\r\n"
                       "Name=\"  quoted  \"\r\n"
                       "Empty=\r\n"
                       "Bad=abc\r\n"
                       "Neg=-12x\r\n"
                       "Big=4294967297\r\n"
                       "\r\n"
                       "[GAMESET]\r\n"
                       "Other=7\r\n"
                       "[Skin]\r\n"
                       "Name=蓝色\r\n";

} // namespace

TEST_F(ProfileTest, ReadsWithCaseInsensitiveNamesFirstMatchWins) {
    Write(kSample);
    struct {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"GAMESET", "silence", "1"},  // trimmed; the later duplicate key is not seen
        {"gameset", "SORTFLAG", "2"}, //
        {"GameSet", "Name", "  quoted  "}, {"GameSet", "Empty", ""},
        {"GameSet", "Other", "dflt"}, // only the first of two equal sections counts
        {"GameSet", "orphan", "dflt"},     {"skin", "name", "蓝色"},
        {"Missing", "Silence", "dflt"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadProfileString(c.section, c.key, "dflt", file), c.expected)
            << c.section << "/" << c.key;
}

TEST_F(ProfileTest, ReadsIntegers) {
    Write(kSample);
    struct {
        const char* key;
        int expected;
    } cases[] = {
        {"Silence", 1}, {"Empty", 55}, {"Missing", 55}, {"Bad", 0}, {"Neg", -12}, {"Big", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadProfileInt("GAMESET", c.key, 55, file), c.expected) << c.key;
}

TEST_F(ProfileTest, ValuesAreCutAtTheBufferSize) {
    Write("[s]\nascii=abcdef\ncjk=中文字\n");
    // The size counts a terminator, as for a C buffer: 4 leaves room for three characters, while 1
    // and 0 leave room for none.
    EXPECT_EQ(ReadProfileString("s", "ascii", "", file, 4), "abc");
    EXPECT_EQ(ReadProfileString("s", "ascii", "", file, 1), "");
    EXPECT_EQ(ReadProfileString("s", "ascii", "", file, 0), "");
    // Counted as GBK bytes, never splitting a character: 5 bytes hold two.
    EXPECT_EQ(ReadProfileString("s", "cjk", "", file, 6), "中文");
    // Three characters take 6 GBK bytes, which with the terminator just fit in 7.
    EXPECT_EQ(ReadProfileString("s", "cjk", "", file, 7), "中文字");
    // The default goes through the same cut as a stored value, and its trailing blanks are
    // dropped.
    EXPECT_EQ(ReadProfileString("s", "none", "default  ", file, 5), "defa");
    EXPECT_EQ(ReadProfileString("s", "none", "default  ", file), "default");
}

TEST_F(ProfileTest, MissingFileReadsAsDefaults) {
    EXPECT_EQ(ReadProfileString("GAMESET", "Silence", "0", dir + "absent.ini"), "0");
    EXPECT_EQ(ReadProfileInt("GAMESET", "Silence", 3, dir + "absent.ini"), 3);
    ProfileFile p;
    EXPECT_FALSE(p.Load(dir + "absent.ini"));
    EXPECT_FALSE(fs::exists(dir + "absent.ini"));
    // Deleting from a file that does not exist counts as success, since the key is absent
    // afterwards.
    EXPECT_TRUE(DeleteProfileKey("GAMESET", "Silence", dir + "absent.ini"));
    EXPECT_FALSE(fs::exists(dir + "absent.ini")); // removing creates nothing
}

TEST_F(ProfileTest, WritingCreatesFileAndSection) {
    EXPECT_TRUE(WriteProfileString("GAMESET", "Silence", "1", file));
    EXPECT_TRUE(WriteProfileString("GAMESET", "SortFlag", "2", file));
    EXPECT_TRUE(WriteProfileString("SKIN", "Name", "蓝色", file));
    EXPECT_EQ(Read(), "[GAMESET]\nSilence=1\nSortFlag=2\n[SKIN]\nName=蓝色\n");
    // Only the file is created on demand; a missing parent folder makes the write fail.
    EXPECT_FALSE(WriteProfileString("GAMESET", "x", "1", dir + "no/folder.ini"));
}

TEST_F(ProfileTest, WritingKeepsTheRestOfTheFile) {
    Write(kSample);
    EXPECT_TRUE(WriteProfileString("gameset", "SILENCE", "0", file));
    EXPECT_TRUE(WriteProfileString("GameSet", "New", "x", file));
    EXPECT_TRUE(WriteProfileString("Added", "k", "v", file));
    std::string expected = kSample;
    // The whole 15-character line is replaced, so the old blanks go and the key takes the caller's
    // spelling.
    expected.replace(expected.find("  Silence = 1  "), 15, "SILENCE=0");
    // The position found is that of the blank line before [GAMESET]. A new key thus goes after the
    // last key of the first matching section, ahead of its trailing blank line, and takes the
    // file's \r\n endings.
    expected.insert(expected.find("\r\n[GAMESET]"), "New=x\r\n");
    expected += "[Added]\r\nk=v\r\n";
    EXPECT_EQ(Read(), expected);
    EXPECT_EQ(ReadProfileInt("GAMESET", "Silence", 5, file), 0);

    // Deleting takes the whole line, or the section header with its keys, so only the changed
    // Silence line still differs from the sample.
    EXPECT_TRUE(DeleteProfileKey("GAMESET", "New", file));
    EXPECT_TRUE(DeleteProfileSection("added", file));
    expected = kSample;
    expected.replace(expected.find("  Silence = 1  "), 15, "SILENCE=0");
    EXPECT_EQ(Read(), expected);
}

TEST_F(ProfileTest, RefusesTextsThatWouldBreakLines) {
    Write("[s]\nk=v\n");
    // A line break in the value would add a line of its own, and = in a key or ] in a section name
    // would read back as a different name. The file must stay unchanged after each refusal.
    EXPECT_FALSE(WriteProfileString("s", "k", "a\nb=c", file));
    EXPECT_FALSE(WriteProfileString("s", "a=b", "v", file));
    EXPECT_FALSE(WriteProfileString("s]", "k", "v", file));
    EXPECT_FALSE(WriteProfileString("", "k", "v", file));
    EXPECT_FALSE(WriteProfileString("s", "", "v", file));
    EXPECT_EQ(Read(), "[s]\nk=v\n");
}

TEST_F(ProfileTest, FileThatIsNotUtf8IsReadAndWrittenAsGbk) {
    // [皮肤] 名字=蓝色 in GBK
    Write("[\xC6\xA4\xB7\xF4]\n\xC3\xFB\xD7\xD6=\xC0\xB6\xC9\xAB\n");
    EXPECT_EQ(ReadProfileString("皮肤", "名字", "", file), "蓝色");
    EXPECT_TRUE(WriteProfileString("皮肤", "颜色", "红", file));
    // The added line is in GBK as well; UTF-8 here would leave two encodings in one file.
    EXPECT_EQ(Read(), "[\xC6\xA4\xB7\xF4]\n\xC3\xFB\xD7\xD6=\xC0\xB6\xC9\xAB\n"
                      "\xD1\xD5\xC9\xAB=\xBA\xEC\n");
    ProfileFile p;
    ASSERT_TRUE(p.Load(file));
    EXPECT_TRUE(p.IsGbk());
}

TEST_F(ProfileTest, FileNamedInAnotherCaseIsUsed) {
    std::ofstream(dir + "KrEl.INI", std::ios::binary) << "[a]\nb=c\n";
    EXPECT_EQ(ReadProfileString("a", "b", "", dir + "krel.ini"), "c");
    EXPECT_TRUE(WriteProfileString("a", "d", "e", dir + "krel.ini"));
    // The write must go to the existing KrEl.INI. A second file differing only in case would split
    // the settings.
    EXPECT_FALSE(fs::exists(dir + "krel.ini"));
    EXPECT_EQ(ReadProfileString("a", "d", "", dir + "KrEl.INI"), "e");
}

TEST_F(ProfileTest, ParsesEdgeLines) {
    ProfileFile p;
    // A lone quote is no pair and stays in the value, while matching single quotes are stripped.
    // The byte order mark must not hide the first section.
    p.Parse("\xEF\xBB\xBF[ spaced ]\nnoequals\n=novalue\nk='single'\nq=\"\nlast=1");
    EXPECT_EQ(p.GetString("spaced", "k", ""), "single");
    EXPECT_EQ(p.GetString("spaced", "q", "d"), "\"");
    EXPECT_EQ(p.GetString("spaced", "noequals", "d"), "d");
    EXPECT_EQ(p.GetInt("spaced", "last", 0), 1);
    EXPECT_TRUE(p.SetString("spaced", "new", "2"));
    // The last line had no line end, so one is added before the new key; otherwise the two would
    // merge into last=1new=2.
    EXPECT_EQ(p.Serialize(),
              "\xEF\xBB\xBF[ spaced ]\nnoequals\n=novalue\nk='single'\nq=\"\nlast=1\nnew=2\n");
}
