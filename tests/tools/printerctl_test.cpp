// printerctl as a user runs it: the real executable, what it prints and its exit status (0 done,
// 1 transport failure, 2 usage or invalid input, with nothing sent).
#include "protocol/frame.hpp"
#include "protocol/mqtt_commands.hpp"
#include "tests/support/process.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using testing_support::runProcess;

namespace {

using Args = std::vector<std::string>;

struct Invocation {
    std::vector<std::string> arguments;
    int exitCode;
    std::string out; // all of standard output
    std::string err; // part of standard error; empty: nothing there
    std::string input = {};
};

TEST(Printerctl, OutputAndExitStatus) {
    char pattern[] = "/tmp/printerctl-test-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string key = dir + "/client.key";
    std::ofstream(key) << "\x30\x82";
    const std::string profile = dir + "/shop.json";
    std::ofstream(profile) << R"({"format": "printer-config profile", "version": 1,
                                  "name": "Till", "mqtt": {"tls": {"mode": "off"}}})";
    std::filesystem::permissions(profile, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_write);
    std::ofstream(dir + "/targets") << "tcp:127.0.0.1:9100 # till\n\nserial:/dev/ttyS9\n";
    // Profiles that must be refused whole, and where their texts would have gone.
    const std::string longServer(70'001, 's');
    for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
             {"nul", R"("name": "abc\u0000def")"},
             {"surrogate", R"("name": "\ud800")"},
             {"west", R"("mqtt": {"timing": {"timezone": "-5"}})"},
             {"long", R"("mqtt": {"broker": {"server": ")" + longServer + R"("}})"},
         }) {
        std::ofstream(dir + "/" + name + ".json")
            << R"({"format": "printer-config profile", "version": 1, )" << body << "}";
        std::filesystem::permissions(dir + "/" + name + ".json",
                                     std::filesystem::perms::owner_read);
    }
    const std::string plainFile = dir + "/plain-file";
    std::ofstream{plainFile};
    const std::vector<Invocation> runs = {
        // Profiles: the commands of the profile; a profile or target list refused whole.
        {Args{"apply", profile, "--dry-run"}, 0,
         "1F 28 0F 08 00 1F 4E 54 69 6C 6C 00 6C\n1F 28 10 07 09 00 00 00 00 00 00 00 00 00 00\n",
         ""},
        {Args{"profile", "check", profile}, 0,
         profile + ": ok: 2 commands over 0.25 s: name, mqtt.tls\n", ""},
        {Args{"profile", "check", dir}, 2, "", dir + " is a folder\n"},
        {Args{"apply", profile}, 2, "", "'apply' needs at least one TARGET"},
        {Args{"apply", profile, "--jobs", "0", "tcp:127.0.0.1"}, 2, "", "--jobs must be"},
        {Args{"apply", profile, "--jobs", "99999999", "tcp:127.0.0.1"}, 2, "",
         "(one open file a printer, within this process's limit)"},
        {Args{"apply", profile, "tcp:127.0.0.1:9100", "tcp:127.000.000.001:09100"}, 2, "",
         "tcp:127.000.000.001:09100 is the same printer as tcp:127.0.0.1:9100"},
        {Args{"apply", profile, "tcp:127.0.0.1", "tcp:127.0.0.1:+9100"}, 2, "",
         "tcp:127.0.0.1:+9100 is the same printer as tcp:127.0.0.1"},
        {Args{"apply", profile, "serial:" + plainFile}, 1,
         "serial:" + plainFile + "\tfailed\t0/2\tCannot open USB serial: " + plainFile +
             " is not a serial line (a terminal device)\n",
         ""},
        {Args{"profile", "check", dir + "/nul.json"}, 2, "",
         "name: Printer name contains the control character U+0000"},
        {Args{"profile", "check", dir + "/surrogate.json"}, 2, "",
         "name: Printer name is not valid UTF-8 text"},
        {Args{"profile", "check", dir + "/west.json"}, 2, "",
         "mqtt.timing: Timezone must be a whole number of hours from 0 to 14 east of UTC"},
        {Args{"profile", "check", dir + "/long.json"}, 2, "",
         "mqtt.broker: Server too long (max 65531 bytes)"},
        {Args{"--dry-run", "mqtt", "broker", "--server", longServer}, 2, "",
         "Server too long (max 65531 bytes)"},
        {Args{"--dry-run", "mqtt", "timing", "--timezone", "-5"}, 2, "", "Timezone must be"},
        {Args{"--dry-run", "name", "a\x1B[2Jb"}, 2, "",
         "Printer name contains the control character U+001B"},
        // A login not given is no login.
        {Args{"--dry-run", "mqtt", "broker", "--server", "h"}, 0,
         "1F 28 54 05 00 53 68 00 07 5B\n1F 28 51 01 00 00\n1F 28 54 04 00 43 00 00 00\n", ""},
        {Args{"apply", profile, "tcp:300.1.1.1"}, 2, "",
         "'tcp:300.1.1.1': Invalid IP Address Format"},
        {Args{"apply", profile, "127.0.0.1"}, 2, "", "'127.0.0.1' is not a printer: write tcp:"},
        {Args{"apply", profile, "--targets", dir + "/targets", "tcp:127.0.0.1"}, 2, "",
         "tcp:127.0.0.1:9100 is the same printer as tcp:127.0.0.1"},
        {Args{"apply", profile, "--targets", dir, "tcp:127.0.0.1"}, 2, "",
         "printerctl: --targets " + dir + " is a folder\n"},
        {Args{"apply", profile, "--targets", dir + "/none"}, 2, "",
         "printerctl: --targets " + dir + "/none: No such file or directory\n"},
        {Args{"--tcp", "127.0.0.1", "apply", profile}, 2, "", "'apply' takes its printers as"},
        {Args{"--dry-run", "basic", "--codepage", "0x2f", "--beeper", "off"}, 0,
         "1F 28 0F 0C 00 1F 73 05 00 01 00 00 01 2F 00 00 46\n", ""},
        {Args{"--dry-run", "basic", "--baud=9600", "--cutter=off", "--density=dark", "--font=9x17",
              "--codepage=CP437 [US, European Standard]"},
         0, "1F 28 0F 0C 00 1F 73 01 01 00 00 00 02 00 00 01 6F\n", ""},
        // With --dry-run a transport is not even tried.
        {Args{"--dry-run", "--tcp", "127.0.0.1:9", "mqtt", "timing", "--heartbeat", "0",
              "--keepalive", "7200", "--ntp-server", "192.168.1.1", "--timezone", "8", "--test-url",
              ""},
         0,
         "1F 28 54 05 00 48 00 00 00 00\n1F 28 54 05 00 50 00 00 1C 20\n"
         "1F 28 54 0E 00 54 31 39 32 2E 31 36 38 2E 31 2E 31 00 20\n1F 28 54 02 00 44 00\n",
         ""},
        // A DER key file is wrapped and labelled as a key.
        {Args{"--dry-run", "mqtt", "tls", "one-way", key}, 0,
         protocol::hexText(protocol::makeOneWayTLSCommand(
                               "-----BEGIN PRIVATE KEY-----\nMII=\n-----END PRIVATE KEY-----")
                               .value()) +
             "\n",
         ""},
        // Refused: every message of the plan, and nothing sent even with a transport.
        {Args{"--tcp", "127.0.0.1", "mqtt", "timing", "--heartbeat", "x", "--keepalive", "0"}, 2,
         "", "Invalid heartbeat interval\nKeepAlive must be 1...7200 seconds\n"},
        {Args{"--dry-run", "mqtt", "tls", "one-way", "/nonexistent/a.crt"}, 2, "",
         "Failed to import file: /nonexistent/a.crt: No such file or directory\n"},
        {Args{"--dry-run", "mqtt", "tls", "mutual", key, key, "/dev/zero"}, 2, "",
         "Failed to import file: /dev/zero is a device, not a regular file\n"},
        {Args{"--dry-run", "name", "caf\xe9"}, 2, "",
         "printerctl: the name is not valid UTF-8 text\n"},
        {Args{"--dry-run", "wifi", "\xff", "pw"}, 2, "", "printerctl: the SSID is not valid UTF-8"},
        {Args{"--dry-run", "wifi", "home", "\xff"}, 2, "", "printerctl: the password is not valid"},
        {Args{"--dry-run", "mqtt", "broker", "--server", "h", "--password", "\xff"}, 2, "",
         "printerctl: --password is not valid UTF-8 text\n"},
        // Usage errors.
        {Args{}, 2, "", "no command given"},
        {Args{"--dry-run", "frobnicate"}, 2, "", "unknown command 'frobnicate'"},
        {Args{"--dry-run", "basic", "--speed", "1"}, 2, "", "unknown option --speed"},
        {Args{"--dry-run", "basic", "--baud"}, 2, "", "option --baud needs a value"},
        {Args{"--dry-run", "basic", "--baud", "1200"}, 2, "", "--baud must be one of"},
        {Args{"--dry-run", "basic", "--cutter", "yes"}, 2, "",
         "--cutter must be on|off, not 'yes'"},
        {Args{"--dry-run", "basic", "--codepage", "11"}, 2, "", "unknown codepage '11'"},
        {Args{"--dry-run", "basic", "--codepage", "Klingon"}, 2, "", "unknown codepage 'Klingon'"},
        {Args{"--dry-run", "basic", "--codepage", "0x100"}, 2, "", "unknown codepage '0x100'"},
        {Args{"--dry-run", "basic", "--codepage", "0xZZ"}, 2, "", "unknown codepage '0xZZ'"},
        {Args{"--dry-run", "ip", "ethernet", "static", "1.2.3.4"}, 2, "", "'ip' expects"},
        {Args{"--dry-run", "ip", "token-ring", "dhcp"}, 2, "", "'ip' expects"},
        {Args{"--dry-run", "wifi", "only-ssid"}, 2, "", "'wifi' expects SSID PASSWORD"},
        {Args{"--dry-run", "mqtt", "tls", "sideways"}, 2, "", "'mqtt tls' expects"},
        {Args{"--dry-run", "mqtt", "topics", "--qos", "0"}, 2, "", "--qos must be 1|2"},
        {Args{"--tcp", "a", "--usb", "b", "test"}, 2, "", "choose one transport"},
        {Args{"--dry-run", "test", "extra"}, 2, "", "'test' expects no arguments"},
        {Args{"test"}, 2, "", "choose a transport"},
        {Args{"list"}, 2, "", "'list' expects usb, ble or tcp"},
        // Refused before anything is sent: nothing here reaches a network.
        {Args{"list", "tcp", "--subnet", "10.0.0.0/15"}, 2, "", "10.0.0.0/15 is larger than /16"},
        {Args{"list", "tcp", "--subnet", "10.0.0/24"}, 2, "", "--subnet must be an IPv4 network"},
        {Args{"list", "tcp", "--subnet", "10.0.0.0/33"}, 2, "", "--subnet must be an IPv4 network"},
        {Args{"list", "tcp", "--subnet", "10.0.0.0"}, 2, "", "--subnet must be an IPv4 network"},
        {Args{"list", "tcp", "--port", "65536"}, 2, "", "--port must be a whole number 1...65535"},
        {Args{"list", "tcp", "--timeout", "9"}, 2, "",
         "--timeout must be a whole number 10...60000"},
        {Args{"list", "tcp", "--no-mdns", "--no-probe"}, 2, "", "leave nothing to search with"},
        {Args{"list", "tcp", "--json=yes"}, 2, "", "--json of 'list tcp' takes no value"},
        {Args{"list", "tcp", "now"}, 2, "", "'list tcp' expects no words after tcp"},
        {Args{"list", "ble", "--seconds", "0"}, 2, "", "--seconds must be a whole number 1...600"},
        {Args{"list", "ble", "now"}, 2, "", "'list ble' expects no words after ble"},
        {Args{"list", "usb", "ble"}, 2, "", "'list' expects usb"},
        {Args{"--usb", "bulk:1", "list", "usb"}, 2, "", "'list' takes no transport"},
        {Args{"--tcp", "127.0.0.1:0", "test"}, 2, "", "Port must be between 1-65535"},
        {Args{"--usb", "bulk:no-such-port", "test"}, 1, "",
         "No USB port \"bulk:no-such-port\" is attached"},
        // decode: hex from the arguments or standard input, dry-run and console lines alike.
        {Args{"decode"}, 0,
         "mqtt.subscribe-source source=cpu-uuid\nmqtt.publish-receipts publish=off\n", "",
         "1F 28 54 03 00 54 00 54\n1F 28 54 03 00 52 00 52\n"},
        {Args{"decode", "--json"}, 0,
         "{\"offset\":0,\"length\":19,\"command\":\"wifi\",\"fields\":{\"ssid\":\"home\","
         "\"passwordLength\":3}}\n{\"offset\":19,\"length\":2,\"command\":\"test\",\"fields\":{}}"
         "\n",
         "",
         "发送WIFI设置命令: 1F 28 0F 0E 00 1F 77 04 68 6F 6D 65 01 01 03 61 62 63 00\n0x12,0x54\n"},
        {Args{"decode", "--show-secrets", "1F2851050075007077\t78"}, 0,
         "mqtt.login username=\"u\" password=\"pwx\"\n", ""},
        {Args{"decode", "1F", "2G"}, 2, "", "printerctl: not hexadecimal bytes: '2G'\n"},
        {Args{"decode", "1F2"}, 2, "", "printerctl: not hexadecimal bytes: '1F2'\n"},
    };
    for (const auto& run : runs) {
        const auto result = runProcess(PRINTERCTL_PATH, run.arguments, run.input);
        EXPECT_EQ(result.exitCode, run.exitCode) << run.err;
        EXPECT_EQ(result.out, run.out) << run.err;
        EXPECT_TRUE(run.err.empty() ? result.err.empty()
                                    : result.err.find(run.err) != std::string::npos)
            << result.err;
    }
    EXPECT_EQ(std::filesystem::file_size(plainFile), 0u) << "nothing written to a plain file";
    const auto help = runProcess(PRINTERCTL_PATH, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("mqtt tls mutual CA-FILE CLIENT-FILE KEY-FILE [--password TEXT]"),
              std::string::npos);
    EXPECT_NE(help.out.find("0x2F  CP874"), std::string::npos);
    std::filesystem::remove_all(dir);
}

} // namespace
