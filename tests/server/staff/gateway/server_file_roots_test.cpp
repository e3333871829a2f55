// Where the file browser may act: drive letters map to the configured
// folders and a path never leaves its folder (climbing "..", absolute
// tricks, a symbolic link that points outside); the switches are off unless
// the INI file sets them. Also the fields of a gateway parameter text.
#include "server/staff/gateway/server_file_roots.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/staff/gateway/gateway_param.h"
#include "tests/server/app/program_test_support.h"

namespace server::staff {
namespace {

namespace fs = std::filesystem;

TEST(ServerFileRoots, PathsStayInsideTheirDrivesFolder) {
    server::app::testing::TempDir temp;
    const fs::path root = fs::weakly_canonical(temp.path() / "datos");
    const fs::path outside = fs::weakly_canonical(temp.path() / "fuera");
    fs::create_directories(root / "sub");
    fs::create_directories(outside);
    fs::create_symlink(outside, root / "enlace");
    std::ofstream(temp.path() / "Server.INI")
        << "[Companies]\r\n[FileBrowser]\r\nEnabled=T\r\nc = " << root.string() << "\r\n";
    const ServerFileSettings settings = readServerFileSettings(temp.path() / "Server.INI");
    ASSERT_TRUE(settings.filesEnabled);
    EXPECT_FALSE(settings.freeSqlEnabled);

    struct Case {
        const char* request;
        const char* inside;  // nullptr: refused
    };
    const Case cases[] = {
        {"C:\\", ""},
        {"c:", ""},
        {"C:\\sub\\a.txt", "sub/a.txt"},
        {"C:/sub/../b.txt", "b.txt"},
        {"C:\\\\sub\\\\nuevo\\c.txt", "sub/nuevo/c.txt"},
        {"C:\\..\\fuera\\x", nullptr},
        {"C:\\sub\\..\\..\\fuera", nullptr},
        {"C:..", nullptr},
        {"C:\\enlace\\x", nullptr},  // a link out of the folder
        {"D:\\sub", nullptr},        // a letter with no folder
        {"\\sub", nullptr},
        {"/etc/passwd", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        const auto local = resolveServerPath(settings, c.request);
        if (!c.inside) {
            EXPECT_FALSE(local) << c.request << " -> " << local->string();
            continue;
        }
        ASSERT_TRUE(local) << c.request;
        EXPECT_EQ(*local, fs::weakly_canonical(root / c.inside)) << c.request;
    }

    // A NUL would end the path for the system: refused, never cut.
    EXPECT_FALSE(resolveServerPath(settings, std::string("C:\\sub\\a.txt\0.png", 17)));
    EXPECT_FALSE(locateServerPath(settings, std::string("C:\\sub\0", 7)));

    // Off unless set; no INI at all is off too.
    std::ofstream(temp.path() / "Off.INI") << "[FileBrowser]\r\nEnabled=F\r\nC=/tmp\r\n";
    EXPECT_FALSE(readServerFileSettings(temp.path() / "Off.INI").filesEnabled);
    EXPECT_FALSE(readServerFileSettings(temp.path() / "none.INI").filesEnabled);
    EXPECT_FALSE(readServerFileSettings({}).freeSqlEnabled);
}

TEST(GatewayParam, FieldsAreTakenFromTheFront) {
    struct Case {
        const char* text;
        std::vector<std::string> fields;  // kind, target, type, value
    };
    const Case cases[] = {
        {"P;0;S;abc", {"P", "0", "S", "abc"}},
        {"P;0;S;", {"P", "0", "S", ""}},
        {"N;NAME;S;a;b;c", {"N", "NAME", "S", "a;b;c"}},
        {"P;0;S;;x", {"P", "0", "S", ";x"}},  // a value may start with ';'
        {"P;0", {"P", "0", "", ""}},
        {"P;;S;x", {"P", ";S;x", "", ""}},  // an empty field cannot be written in the middle
    };
    for (const Case& c : cases) {
        std::string_view rest = c.text;
        std::vector<std::string> fields;
        for (int i = 0; i < 3; ++i) fields.emplace_back(takeGatewayToken(rest));
        fields.emplace_back(rest);
        EXPECT_EQ(fields, c.fields) << c.text;
    }
}

}  // namespace
}  // namespace server::staff
