// Finding the show's files: the current folder, the installed folder above the executable, a
// build's data folder beside it; and the line that names them all when none has a file.
#include "platform/machine/data_files.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const char* const SHOW_FILES[] = {"zelkmirl.dat", "mirl-kob.s3m", "mirl-vut.s3m"};

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

TEST(DataLookup, FoldersInOrderEachNamedOnce) {
    std::string root = test::temp_dir("lookup-folders");
    fs::create_directories(root + "/usr/games");
    test::InFolder in(root);
    // Installed: the current folder and the package's data folder, no build's.
    EXPECT_EQ(platform::data_folders(root + "/usr/games/zelkmirl"),
              (std::vector<std::string>{root, root + "/usr/share/games/zelkmirl"}));
    EXPECT_FALSE(platform::build_tree_program(root + "/usr/games/zelkmirl"));
    // A build's program (its data folder or its CMakeCache.txt beside it): its data folder,
    // no package's; started in its own data folder, that folder is named once.
    fs::create_directories(root + "/build/data");
    test::InFolder in_data(root + "/build/data");
    EXPECT_EQ(platform::data_folders(root + "/build/./zelkmirl"),
              (std::vector<std::string>{root + "/build/data"}));
    EXPECT_TRUE(platform::build_tree_program(root + "/build/zelkmirl"));
    touch(root + "/cmade/CMakeCache.txt");
    EXPECT_EQ(platform::data_folders(root + "/cmade/zelkmirl"),
              (std::vector<std::string>{root + "/build/data", root + "/cmade/data"}));
}

TEST(DataLookup, FirstFolderHoldingTheFileWins) {
    std::string root = test::temp_dir("lookup-find");
    const std::vector<std::string> folders{root + "/here", root + "/installed", root + "/build"};
    struct Case {
        std::vector<int> holders; // indices into folders
        int found;                // -1: none
    } cases[] = {{{0, 1, 2}, 0}, {{1, 2}, 1}, {{2}, 2}, {{}, -1}};
    int n = 0;
    for (const Case& c : cases) {
        std::string name = "file" + std::to_string(n++) + ".dat";
        for (int h : c.holders) touch(folders[h] + "/" + name);
        EXPECT_EQ(platform::find_in_folders(name, folders),
                  c.found < 0 ? "" : folders[c.found] + "/" + name)
            << name;
    }
    // A folder by the file's name is something by that name: the current folder's still wins.
    fs::create_directories(folders[0] + "/odd.s3m");
    touch(folders[1] + "/odd.s3m");
    EXPECT_EQ(platform::find_in_folders("odd.s3m", folders), folders[0] + "/odd.s3m");
}

// The program as installed or built somewhere else, started from an empty folder.
TEST(DataLookup, ProgramFindsItsFilesFromAnywhere) {
    struct Case {
        const char* layout;
        const char* exe;        // under the root
        const char* data;       // under the root; null: nowhere
        const char* own_module; // a user's own first module in the current folder
        const char* left_out;   // a file the data folder lacks
        int status;
        const char* err; // regex
    } cases[] = {
        {"package", "usr/games/zelkmirl", "usr/share/games/zelkmirl", nullptr, nullptr, 0, ""},
        {"build", "build/zelkmirl", "build/data", nullptr, nullptr, 0, ""},
        // The user's file is named after the show's message about it.
        {"own file wins", "usr/games/zelkmirl", "usr/share/games/zelkmirl", "not a module", nullptr,
         255,
         "MIDAS Error: Invalid module file\n"
         "zelkmirl: the show's data came from ROOT/here/mirl-kob\\.s3m\n"},
        // The data file's own message is on stdout: only the lookup's line is on stderr.
        {"no data file", "usr/games/zelkmirl", "usr/share/games/zelkmirl", nullptr, "zelkmirl.dat",
         1,
         "zelkmirl: zelkmirl\\.dat is in none of ROOT/here, ROOT/usr/share/games/zelkmirl "
         "\\(reinstall the package: apt install --reinstall zelkmirl\\)\n"},
        {"nowhere", "bin/zelkmirl", nullptr, nullptr, nullptr, 255,
         "zelkmirl: mirl-kob\\.s3m is in none of ROOT/here, ROOT/share/games/zelkmirl "
         "\\(reinstall the package: apt install --reinstall zelkmirl\\)\n"
         "MIDAS Error: File does not exist\n"},
        {"build without its data", "build/zelkmirl", "build/data", nullptr, "mirl-vut.s3m", 255,
         "zelkmirl: mirl-vut\\.s3m is in none of ROOT/here, ROOT/build/data \\(start the show "
         "with \\./run\\.sh, which builds its data\\)\n"
         "MIDAS Error: File does not exist\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        fs::path root = test::temp_dir("lookup-run");
        fs::path exe = root / c.exe;
        fs::create_directories(exe.parent_path());
        fs::copy_file(ZELKMIRL_BIN, exe);
        if (c.data) {
            fs::create_directories(root / c.data);
            for (const char* f : SHOW_FILES)
                if (!c.left_out || std::string(f) != c.left_out)
                    fs::copy_file(fs::path(ZELKMIRL_DATA_DIR) / f, root / c.data / f);
        }
        fs::create_directories(root / "here");
        if (c.own_module) std::ofstream(root / "here" / "mirl-kob.s3m") << c.own_module;
        auto r = test::run_program({"--headless", "--scene", "scroller"}, (root / "here").string(),
                                   exe.string());
        EXPECT_EQ(r.status, c.status) << r.err;
        std::string err = std::regex_replace(c.err, std::regex("ROOT"), root.string());
        EXPECT_TRUE(std::regex_match(r.err, std::regex(err))) << r.err;
    }
}

} // namespace
