// Bad data end to end: a damaged data file or module in place of the build's, each run of the
// show ending with its defined message and status, never a crash, a hang or a sanitizer report.
#include "assets/data_file.h"
#include "datafile/image.h"
#include "datafile/pcx_writer.h"
#include "music_fixtures.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes read_bytes(const std::string& path) {
    std::string s = test::read_file(path);
    return Bytes(s.begin(), s.end());
}

Bytes random_bytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b(n);
    for (auto& x : b) x = static_cast<uint8_t>(random());
    return b;
}

// The whole show as the build makes it.
struct Content {
    Bytes data = read_bytes(std::string(ZELKMIRL_DATA_DIR) + "/zelkmirl.dat");
    Bytes first = read_bytes(std::string(ZELKMIRL_DATA_DIR) + "/mirl-kob.s3m");
    Bytes second = read_bytes(std::string(ZELKMIRL_DATA_DIR) + "/mirl-vut.s3m");
    bool has_first = true, has_second = true;
};

struct Case {
    std::string name;
    std::function<void(Content&)> damage;
    std::vector<std::string> args;
    int status;          // what the show defines for it
    std::string message; // in its output (stdout and stderr together); empty: anything
};

struct Outcome {
    int status = -1; // exit status, 128 + a signal, or 124 after the time limit
    std::string output;
};

// One run in its own folder, at most two minutes.
Outcome run_case(const Case& c, const std::string& dir) {
    Content content;
    c.damage(content);
    fixture::write_file(dir + "/zelkmirl.dat", content.data);
    if (content.has_first) fixture::write_file(dir + "/mirl-kob.s3m", content.first);
    if (content.has_second) fixture::write_file(dir + "/mirl-vut.s3m", content.second);
    const std::string log = dir + "/output.txt";
    pid_t pid = ::fork();
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        std::vector<char*> argv{const_cast<char*>(ZELKMIRL_BIN), const_cast<char*>("--headless")};
        for (auto& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(ZELKMIRL_BIN, argv.data());
        ::_exit(127);
    }
    Outcome o;
    int ws = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (::waitpid(pid, &ws, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &ws, 0);
            o.status = 124;
            o.output = test::read_file(log);
            return o;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    o.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
    o.output = test::read_file(log);
    return o;
}

size_t row_size(const DataRow& row, const Bytes& data) {
    return (row.end < 0 ? data.size() : static_cast<size_t>(row.end)) -
           static_cast<size_t>(row.start);
}

void overwrite(Bytes& data, const DataRow& row, const Bytes& with) {
    std::fill(data.begin() + row.start, data.begin() + row.start + row_size(row, data), 0);
    std::copy(with.begin(), with.begin() + std::min(with.size(), row_size(row, data)),
              data.begin() + row.start);
}

// The glyph table section with the line for `code` replaced (its zero padding takes the slack).
void replace_glyph_line(Bytes& data, int code, const std::string& line) {
    std::string table(data.begin() + GLYPH_TABLE.start, data.begin() + GLYPH_TABLE.end);
    table = table.substr(0, table.find('\0'));
    const std::string key = std::to_string(code) + " ";
    const size_t at = table.compare(0, key.size(), key) == 0 ? 0 : table.find("\n" + key) + 1;
    ASSERT_NE(at, 0u);
    table.replace(at, table.find('\n', at) - at, line);
    ASSERT_LE(table.size(), static_cast<size_t>(GLYPH_TABLE.end - GLYPH_TABLE.start));
    table.resize(GLYPH_TABLE.end - GLYPH_TABLE.start, '\0');
    std::copy(table.begin(), table.end(), data.begin() + GLYPH_TABLE.start);
}

// Byte offset (in the data file) of an object's first face record and of its face terminator.
void object_faces(const Bytes& data, const DataRow& row, size_t* first, size_t* end) {
    auto field = [&](size_t at) { return static_cast<int16_t>(data[at] | (data[at + 1] << 8)); };
    size_t at = row.start + 2; // the header
    auto has = [&](size_t n, int16_t v) {
        for (size_t i = 0; i < n; ++i)
            if (field(at + 2 * i) == v) return true;
        return false;
    };
    while (!has(5, 32766)) at += 10;
    at += 10;
    *first = at;
    while (!has(3, 32765)) at += 6;
    *end = at;
}

// The scene that first reads each picture, to start there.
std::string scene_of(const std::string& label) {
    if (label.rfind("OPENING_", 0) == 0) return "opening";
    if (label == "OBJECTS_PIC") return "objects";
    if (label.rfind("SLIDE_", 0) == 0) return "slideshow";
    if (label.rfind("DISC_", 0) == 0) return "disc";
    if (label == "GREETINGS_PIC" || label == "REMAP_PIC") return "greetings";
    if (label.rfind("TREE_", 0) == 0) return "tree";
    return "scroller";
}

std::vector<Case> cases() {
    std::vector<Case> c;
    // The data file cut off at each row's start: the objects, read first at start-up, end the
    // show with the loader's message; without a glyph table or scroll text there is no text.
    const std::string no_duck = "ERROR! duck01.asc is not a 3DStudio .ASC file!\n";
    const std::string no_donut = "ERROR! donut.asc is not a 3DStudio .ASC file!\n";
    for (const DataRow& row : DATA_ROWS) {
        const bool text = row.start >= GLYPH_TABLE.start;
        const std::string message = text ? "" : row.start <= ASC_DUCK01.start ? no_duck : no_donut;
        c.push_back({std::string("cut at ") + row.label,
                     [row](Content& s) { s.data.resize(static_cast<size_t>(row.start)); },
                     {},
                     text ? 0 : 1,
                     message});
    }
    c.push_back(
        {"zeros", [](Content& s) { std::fill(s.data.begin(), s.data.end(), 0); }, {}, 1, no_duck});
    // Every picture replaced by random bytes, from the scene that reads it on.
    uint32_t seed = 1;
    for (const DataRow& row : DATA_ROWS) {
        const std::string label = row.label;
        if (label[0] == '(' || label.rfind("ASC_", 0) == 0 || label == "GLYPH_TABLE" ||
            label == "SCROLL_TEXT")
            continue;
        c.push_back({"garbage " + label,
                     [row, seed](Content& s) {
                         overwrite(s.data, row, random_bytes(row_size(row, s.data), seed));
                     },
                     {"--scene", scene_of(label)},
                     -1,
                     ""});
        ++seed;
    }
    // Pictures smaller than their scenes need: 16x16, with a palette.
    for (const DataRow& row : {OPENING_PIC_1, MESH_TEXTURE, TREE_TEXTURE, DISC_TEXTURE,
                               SLIDE_BACKGROUND, GREETINGS_PIC, GLYPH_PIC, SCROLLER_PIC}) {
        c.push_back({std::string("small ") + row.label,
                     [row](Content& s) {
                         content::Image tiny(16, 16);
                         for (int i = 0; i < 256; ++i) tiny.pixels[i] = static_cast<uint8_t>(i);
                         overwrite(s.data, row, content::pcx_file(tiny, row_size(row, s.data)));
                     },
                     {"--scene", scene_of(row.label)},
                     0,
                     ""});
    }
    c.push_back({"face index past the vertices",
                 [](Content& s) {
                     size_t first = 0, end = 0;
                     object_faces(s.data, ASC_DONUT, &first, &end);
                     s.data[first] = 0x30; // 30000 + the low byte's 0x30
                     s.data[first + 1] = 0x75;
                 },
                 {},
                 1,
                 "ERROR! donut.asc: face 0 names vertex"});
    c.push_back({"object without a face terminator",
                 [](Content& s) {
                     size_t first = 0, end = 0;
                     object_faces(s.data, ASC_DONUT, &first, &end);
                     for (size_t i = 0; i < 6; ++i) s.data[end + i] = 0; // a face 0 0 0
                 },
                 {},
                 1,
                 "ERROR! donut.asc: face"});
    c.push_back({"glyph code 300",
                 [](Content& s) { replace_glyph_line(s.data, 65, "300 0 10 0 10"); },
                 {"--scene", "greetings"},
                 0,
                 ""});
    c.push_back({"glyph rectangle outside its picture",
                 [](Content& s) { replace_glyph_line(s.data, 65, "65 315 330 190 260"); },
                 {"--scene", "greetings"},
                 0,
                 ""});
    c.push_back({"scroll text without a line end",
                 [](Content& s) {
                     s.data.resize(SCROLL_TEXT.start);
                     s.data.insert(s.data.end(), 3000, 'x');
                 },
                 {"--scene", "scroller"},
                 1,
                 "Line too long!"});
    // Modules.
    const std::string invalid = "MIDAS Error: Invalid module file\n";
    c.push_back({"first module missing",
                 [](Content& s) { s.has_first = false; },
                 {},
                 255,
                 "MIDAS Error: File does not exist\n"});
    c.push_back({"second module missing",
                 [](Content& s) { s.has_second = false; },
                 {"--scene", "scroller"},
                 255,
                 "MIDAS Error: File does not exist\n"});
    c.push_back({"empty module", [](Content& s) { s.first.clear(); }, {}, 255, invalid});
    // What is left of the module still loads and plays: the show goes on to its end.
    c.push_back({"truncated module",
                 [](Content& s) { s.first.resize(3000); },
                 {},
                 0,
                 "Thanks for watching."});
    c.push_back(
        {"random module", [](Content& s) { s.first = random_bytes(5000, 99); }, {}, 255, invalid});
    c.push_back({"module of another format",
                 [](Content& s) {
                     // A four-channel MOD: title, 31 empty samples, one order, "M.K.", one
                     // empty pattern.
                     Bytes mod(1084 + 1024, 0);
                     std::memcpy(mod.data(), "another format", 14);
                     mod[950] = 1;
                     mod[951] = 127;
                     std::memcpy(mod.data() + 1080, "M.K.", 4);
                     s.first = mod;
                 },
                 {},
                 255,
                 invalid});
    return c;
}

// Runs every case (a few at a time) and checks each outcome. Under the sanitizers a report ends
// the run with its own text, which no case accepts.
TEST(BadData, EveryRunEndsWithItsMessageNeverACrash) {
    const auto all = cases();
    std::vector<Outcome> outcomes(all.size());
    std::vector<std::string> dirs;
    for (size_t i = 0; i < all.size(); ++i) dirs.push_back(test::temp_dir("bad"));
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([&] {
            for (size_t i; (i = next++) < all.size();) outcomes[i] = run_case(all[i], dirs[i]);
        });
    for (auto& t : workers) t.join();
    for (size_t i = 0; i < all.size(); ++i) {
        const Case& c = all[i];
        const Outcome& o = outcomes[i];
        SCOPED_TRACE(c.name + ": status " + std::to_string(o.status) + ", said: " + o.output);
        EXPECT_EQ(o.output.find("Sanitizer"), std::string::npos);
        EXPECT_EQ(o.output.find("runtime error"), std::string::npos);
        if (c.status >= 0) {
            EXPECT_EQ(o.status, c.status);
        } else {
            // Random bytes may still decode: the show goes on, or its reader refuses them.
            EXPECT_TRUE(o.status == 0 || o.status == 1 || o.status == 255);
        }
        if (!c.message.empty()) {
            EXPECT_NE(o.output.find(c.message), std::string::npos);
        }
        // The run's last words, for the record of what each case does.
        std::string last = o.output.substr(0, o.output.find_last_not_of("\n ") + 1);
        last = last.substr(last.find_last_of('\n') + 1);
        // A show that stops on its data names the file it read: the module, or the data file;
        // a file found nowhere has the lookup's line instead.
        const bool module = c.name.find("module") != std::string::npos;
        const std::string read_line = "zelkmirl: the show's data came from " + dirs[i] + "/" +
                                      (module ? "mirl-kob.s3m" : "zelkmirl.dat");
        if (o.status == 0 || c.name.find("missing") != std::string::npos)
            EXPECT_EQ(o.output.find("the show's data came from"), std::string::npos);
        else
            EXPECT_EQ(last, read_line);
        std::printf("[ case ] %-40s status %3d  %s\n", c.name.c_str(), o.status, last.c_str());
    }
}

} // namespace
