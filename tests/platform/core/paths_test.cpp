/*
 * These tests check how paths with backslashes and inexact letter case are turned into names that
 * exist on a case-sensitive file system, and how formatted strings are built. The file tests work
 * in a temporary folder of their own, which is removed with everything in it when the test ends.
 */
#include "platform/core/Paths.h"
#include "platform/core/StringFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace krel;
namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "krel-paths-XXXXXX").string();
        // mkdtemp replaces the X's inside the string itself, so pattern holds the real folder name
        // afterwards. The slash added below lets tests append relative names directly.
        char* made = ::mkdtemp(pattern.data());
        EXPECT_NE(made, nullptr);
        path_ = pattern + "/";
    }
    ~TempDir() { fs::remove_all(path_); }
    const std::string& Path() const { return path_; }
    void Write(const std::string& rel, const std::string& text) const {
        fs::create_directories(fs::path(path_ + rel).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // file before the test reads it.
        std::ofstream(path_ + rel, std::ios::binary) << text;
    }

private:
    std::string path_;
};

// Takes over the file and closes it; callers must not use it again.
std::string ReadAll(std::FILE* f) {
    std::string s;
    char buf[256];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

} // namespace

TEST(Paths, NativeFormsOfBackslashPaths) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"skins\\blue\\skin.ini", "skins/blue/skin.ini"},
        {"/opt/krel/\\skins\\", "/opt/krel/skins/"},
        {".\\krel\\KrEl.ini", "./krel/KrEl.ini"},
        {"a//b\\\\c", "a/b/c"},
        {"plain", "plain"},
        {"", ""},
    };
    // Runs of either separator become one slash, while letter case and a leading dot stay as they
    // are.
    for (const auto& c : cases)
        EXPECT_EQ(NativePath(c.in), c.out) << c.in;
    EXPECT_EQ(NativePath(StringFormat("%sskins\\%s\\skin.ini", "/opt/krel/", "blue")),
              "/opt/krel/skins/blue/skin.ini");
}

TEST(Paths, JoinAndFolder) {
    EXPECT_EQ(JoinPath("/opt/krel", "px.zip"), "/opt/krel/px.zip");
    EXPECT_EQ(JoinPath("/opt/krel/", "skins\\a"), "/opt/krel/skins/a");
    // An empty folder adds no slash, which would turn a relative name into an absolute one.
    EXPECT_EQ(JoinPath("", "a\\b"), "a/b");
    EXPECT_EQ(FolderOf("/opt/krel/krel"), "/opt/krel/");
    EXPECT_EQ(FolderOf("skins\\a\\skin.ini"), "skins/a/");
    EXPECT_EQ(FolderOf("name"), "");
    std::string exe = ExecutableFolder();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.back(), '/');
    EXPECT_TRUE(FolderExists(exe));
}

TEST(Paths, OpensFilesWhoseNameDiffersInCaseOnly) {
    TempDir dir;
    dir.Write("Skins/Blue/Skin.INI", "x=1");
    const std::string asked = dir.Path() + "skins\\blue\\skin.ini";
    EXPECT_EQ(ResolvePathCase(asked), dir.Path() + "Skins/Blue/Skin.INI");
    std::FILE* f = OpenFile(asked, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "x=1");
    EXPECT_TRUE(FileExists(asked));
    EXPECT_FALSE(FolderExists(asked));
    EXPECT_TRUE(FolderExists(dir.Path() + "SKINS/blue"));

    // An exact name wins over a differently cased one.
    dir.Write("Skins/Blue/skin.ini", "exact");
    // Skin.INI and skin.ini now lie side by side, so the content tells which one was opened.
    f = OpenFile(asked, "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), "exact");

    // A new file goes into the existing folder of another case.
    f = OpenFile(dir.Path() + "SKINS/BLUE/new.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_TRUE(fs::exists(dir.Path() + "Skins/Blue/new.txt"));
}

TEST(Paths, MissingFilesStayMissing) {
    TempDir dir;
    EXPECT_EQ(OpenFile(dir.Path() + "nothing.ini", "rb"), nullptr);
    // Opening for writing does not create missing folders.
    EXPECT_EQ(OpenFile(dir.Path() + "no/such/folder.ini", "wb"), nullptr);
    EXPECT_EQ(OpenFile("", "rb"), nullptr);
    EXPECT_FALSE(FileExists(dir.Path() + "nothing.ini"));
    EXPECT_FALSE(FolderExists(dir.Path() + "nothing"));
    // With nothing to match, the separators are converted and the letters stay as asked.
    EXPECT_EQ(ResolvePathCase(dir.Path() + "No\\Such"), dir.Path() + "No/Such");
}

TEST(StringFormat, FormatsShortAndLongTexts) {
    EXPECT_EQ(StringFormat("%s:%d", "host", 21355), "host:21355");
    // Long enough that a result cut to a small fixed buffer would fail the comparison.
    std::string longText(1000, 'x');
    EXPECT_EQ(StringFormat("[%s]", longText.c_str()), "[" + longText + "]");
    EXPECT_EQ(StringFormat("%s", ""), "");
}
