// printerctl as a user runs it: the real executable, its outputs and its exit status.
#include "protocol/frame.hpp"
#include "protocol/mqtt_commands.hpp"
#include "tests/support/process.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

using testing_support::ProcessResult;
using testing_support::runProcess;

namespace {

ProcessResult printerctl(const std::vector<std::string>& arguments, const std::string& input = {}) {
    return runProcess(PRINTERCTL_PATH, arguments, input);
}

std::vector<std::string> dryRun(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--dry-run");
    const auto result = printerctl(arguments);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < result.out.size()) {
        const auto end = result.out.find('\n', start);
        lines.push_back(result.out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

class TempDir {
public:
    TempDir() {
        char pattern[] = "/tmp/printerctl-test-XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::string write(const std::string& name, const std::string& content) const {
        const auto path = path_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

TEST(PrinterctlDryRun, EachCommandPrintsItsFrames) {
    using Lines = std::vector<std::string>;
    const std::vector<std::pair<std::vector<std::string>, Lines>> cases = {
        {{"test"}, {"12 54"}},
        {{"basic"}, {"1F 28 0F 0C 00 1F 73 05 00 00 00 00 01 FF 00 00 97"}},
        {{"basic", "--baud", "9600", "--cutter", "off", "--density", "dark", "--font", "9x17",
          "--codepage", "0"},
         {"1F 28 0F 0C 00 1F 73 01 01 00 00 00 02 00 00 01 6F"}},
        {{"basic", "--baud=9600", "--cutter=off", "--density=dark", "--font=9x17",
          "--codepage=CP437 [US, European Standard]"},
         {"1F 28 0F 0C 00 1F 73 01 01 00 00 00 02 00 00 01 6F"}},
        {{"basic", "--codepage", "0x2f", "--beeper", "off"},
         {"1F 28 0F 0C 00 1F 73 05 00 01 00 00 01 2F 00 00 46"}},
        {{"name", "Thermal"}, {"1F 28 0F 0B 00 1F 4E 54 68 65 72 6D 61 6C 00 1A"}},
        {{"ip", "ethernet", "dhcp"}, {"1F 28 0F 05 00 1F 49 00 00 56"}},
        {{"wifi", "abc", ""}, {"1F 28 0F 0A 00 1F 77 03 61 62 63 01 01 00 0B"}},
        {{"mqtt", "broker", "--server", "192.168.1.87"},
         {"1F 28 54 10 00 53 31 39 32 2E 31 36 38 2E 31 2E 38 37 00 07 5B",
          "1F 28 51 09 00 74 65 73 74 00 70 61 73 73", "1F 28 54 04 00 43 00 00 00"}},
        {{"mqtt", "broker", "--server", "h", "--port", "+1883", "--client-id", "printer01",
          "--username", "user", "--password", "secret"},
         {"1F 28 54 05 00 53 68 00 07 5B", "1F 28 51 0B 00 75 73 65 72 00 73 65 63 72 65 74",
          "1F 28 54 0B 00 43 70 72 69 6E 74 65 72 30 31 00"}},
        {{"mqtt", "topics"},
         {"1F 28 54 03 00 54 00 54", "1F 28 54 03 00 52 00 52", "1F 28 54 03 00 51 01 50",
          "1F 28 54 0A 00 68 48 65 61 72 42 65 61 74 00",
          "1F 28 54 0E 00 72 50 72 69 6E 74 53 75 63 63 65 73 73 00"}},
        {{"mqtt", "topics", "--subscribe-source", "imei", "--publish-receipts", "on", "--qos", "2",
          "--heartbeat-topic", "", "--reply-topic", ""},
         {"1F 28 54 03 00 54 02 56", "1F 28 54 03 00 52 01 53", "1F 28 54 03 00 51 02 53",
          "1F 28 54 04 00 68 00 00 00", "1F 28 54 04 00 72 00 00 00"}},
        {{"mqtt", "timing", "--heartbeat", "0", "--keepalive", "7200", "--ntp-server",
          "192.168.1.1", "--timezone", "8", "--test-url", ""},
         {"1F 28 54 05 00 48 00 00 00 00", "1F 28 54 05 00 50 00 00 1C 20",
          "1F 28 54 0E 00 54 31 39 32 2E 31 36 38 2E 31 2E 31 00 20", "1F 28 54 02 00 44 00"}},
        {{"mqtt", "tls", "off"}, {"1F 28 10 07 09 00 00 00 00 00 00 00 00 00 00"}},
    };
    for (const auto& [arguments, lines] : cases) {
        std::string joined;
        for (const auto& a : arguments) {
            joined += a + " ";
        }
        EXPECT_EQ(dryRun(arguments), lines) << joined;
    }
}

TEST(PrinterctlDryRun, StaticAddressAndTransportOptionsDoNotSend) {
    const auto lines = dryRun(
        {"--tcp", "127.0.0.1:9", "ip", "wifi", "static", "10.0.0.2", "255.0.0.0", "10.0.0.1"});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(
        lines[0].starts_with("1F 28 0F 19 00 1F 49 01 01 0A 00 00 02 FF 00 00 00 0A 00 00 01"));
    EXPECT_EQ(lines[0].size(), 30u * 3 - 1);
}

TEST(PrinterctlDryRun, CertificateFiles) {
    TempDir dir;
    // DER bytes (not UTF-8) are wrapped as PEM; the label follows the extension.
    const std::string der("\x30\x82\x01\x0a\xff\x00\x7f", 7);
    const auto crt = dir.write("device.crt", der);
    const auto key = dir.write("client.key", der);
    const auto pem =
        dir.write("ca.pem", "\n  -----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n\n");

    const auto expectOneWay = [](const std::string& path, const std::string& text) {
        const auto lines = dryRun({"mqtt", "tls", "one-way", path});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], protocol::hexText(protocol::makeOneWayTLSCommand(text)));
    };
    expectOneWay(crt, "-----BEGIN CERTIFICATE-----\nMIIBCv8Afw==\n-----END CERTIFICATE-----");
    expectOneWay(key, "-----BEGIN PRIVATE KEY-----\nMIIBCv8Afw==\n-----END PRIVATE KEY-----");
    expectOneWay(pem, "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----");

    // Mutual: the files go byte for byte, not converted.
    const auto lines = dryRun({"mqtt", "tls", "mutual", crt, key, pem, "--password", "pw"});
    ASSERT_EQ(lines.size(), 1u);
    const std::string pemText =
        "\n  -----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n\n";
    EXPECT_EQ(lines[0],
              protocol::hexText(protocol::makeMutualTLSCommand(
                  protocol::Bytes(der.begin(), der.end()), protocol::Bytes(der.begin(), der.end()),
                  protocol::Bytes(pemText.begin(), pemText.end()), "pw")));
}

TEST(PrinterctlInvalid, RefusesWithTheScreensMessageAndExit2) {
    TempDir dir;
    const auto empty = dir.write("empty.crt", "");
    const auto blank = dir.write("blank.pem", " \n\n");
    const auto nothing = dir.write("nothing.crt", "");
    const auto good = dir.write("good.crt", "x");
    const auto huge = dir.write("huge.key", std::string(65536, 'k'));
    const auto bigPem =
        dir.write("big.pem", "-----BEGIN CERTIFICATE-----\n" + std::string(65520, 'A'));

    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"name", std::string(252, 'n')}, "Printer name too long (max 251 bytes)\n"},
        {{"wifi", std::string(200, 's'), std::string(49, 'p')},
         "WIFI name and password too long (max 248 bytes together)\n"},
        {{"ip", "ethernet", "static", "192.168.1.256", "255.255.255.0", "192.168.1.1"},
         "Please enter a valid IP address, subnet mask and gateway\n"},
        {{"ip", "wifi", "static", "10.0.0.2", "255.0.0", "10.0.0.1"},
         "Please enter a valid IP address, subnet mask and gateway\n"},
        {{"mqtt", "broker", "--server", "h", "--port", "70000"},
         "Please enter a valid server address and port\n"},
        {{"mqtt", "broker", "--port", "1883"}, "Please enter a valid server address and port\n"},
        {{"mqtt", "broker", "--server", "h", "--username", std::string(60, 'u'), "--password",
          std::string(60, 'p')},
         "Username/password too long (max 60 each)\n"},
        {{"mqtt", "timing", "--heartbeat", "2"}, "Heartbeat interval must be 0 or 3...7200\n"},
        {{"mqtt", "timing", "--heartbeat", "x", "--keepalive", "0"},
         "Invalid heartbeat interval\nKeepAlive must be 1...7200 seconds\n"},
        {{"mqtt", "tls", "one-way", blank}, "Please import a .crt certificate for one-way TLS\n"},
        {{"mqtt", "tls", "one-way", nothing}, "Please import a .crt certificate for one-way TLS\n"},
        {{"mqtt", "tls", "one-way", bigPem}, "Certificate too large (max 65532 bytes)\n"},
        {{"mqtt", "tls", "mutual", good, empty, good},
         "Please import all three .crt files for mutual TLS\n"},
        {{"mqtt", "tls", "mutual", good, good, huge},
         "Certificate file too large (max 65535 bytes)\n"},
    };
    for (const auto& [arguments, message] : cases) {
        for (bool dry : {true, false}) {
            auto args = arguments;
            args.insert(args.begin(), {"--tcp", "127.0.0.1"});
            if (dry) {
                args.insert(args.begin(), "--dry-run");
            }
            const auto result = printerctl(args);
            EXPECT_EQ(result.exitCode, 2) << message;
            EXPECT_EQ(result.err, message);
            EXPECT_EQ(result.out, "");
        }
    }
    // Files that cannot be used, and text that is not UTF-8, are refused the same way: a
    // message and exit 2, nothing read without end, nothing sent.
    const std::vector<std::pair<std::vector<std::string>, std::string>> inputs = {
        {{"mqtt", "tls", "one-way", "/nonexistent/a.crt"},
         "Failed to import file: /nonexistent/a.crt: No such file or directory\n"},
        {{"mqtt", "tls", "one-way", dir.path()},
         "Failed to import file: " + dir.path() + ": " +
             dir.path().substr(dir.path().rfind('/') + 1) + " is not a regular file\n"},
        {{"mqtt", "tls", "mutual", good, good, "/dev/zero"},
         "Failed to import file: /dev/zero: zero is not a regular file\n"},
        {{"name", "caf\xe9"}, "printerctl: the name is not valid UTF-8 text\n"},
        {{"mqtt", "broker", "--server", "h", "--password", "\xff"},
         "printerctl: --password is not valid UTF-8 text\n"},
    };
    for (const auto& [arguments, message] : inputs) {
        auto args = arguments;
        args.insert(args.begin(), "--dry-run");
        const auto result = printerctl(args);
        EXPECT_EQ(result.exitCode, 2) << message;
        EXPECT_EQ(result.err, message);
        EXPECT_EQ(result.out, "");
    }
}

TEST(PrinterctlInvalid, UsageErrors) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "no command given"},
        {{"--dry-run", "frobnicate"}, "unknown command 'frobnicate'"},
        {{"--dry-run", "basic", "--speed", "1"}, "unknown option --speed"},
        {{"--dry-run", "basic", "--baud"}, "option --baud needs a value"},
        {{"--dry-run", "basic", "--baud", "1200"}, "--baud must be one of"},
        {{"--dry-run", "basic", "--cutter", "yes"}, "--cutter must be on|off, not 'yes'"},
        {{"--dry-run", "basic", "--codepage", "11"}, "unknown codepage '11'"},
        {{"--dry-run", "basic", "--codepage", "Klingon"}, "unknown codepage 'Klingon'"},
        {{"--dry-run", "basic", "--codepage", "0x100"}, "unknown codepage '0x100'"},
        {{"--dry-run", "ip", "ethernet", "static", "1.2.3.4"}, "'ip' expects"},
        {{"--dry-run", "ip", "token-ring", "dhcp"}, "'ip' expects"},
        {{"--dry-run", "wifi", "only-ssid"}, "'wifi' expects SSID PASSWORD"},
        {{"--dry-run", "mqtt", "tls", "sideways"}, "'mqtt tls' expects"},
        {{"--dry-run", "mqtt", "topics", "--qos", "0"}, "--qos must be 1|2"},
        {{"--tcp", "a", "--usb", "b", "test"}, "choose one transport"},
        {{"--dry-run", "test", "extra"}, "'test' expects no arguments"},
        {{"test"}, "choose a transport"},
        {{"list"}, "'list' expects usb or ble"},
        {{"list", "ble", "--seconds", "0"}, "--seconds must be a whole number 1...600, not '0'"},
        {{"list", "ble", "now"}, "'list ble' expects no words after ble"},
        {{"list", "usb", "ble"}, "'list' expects usb"},
        {{"--usb", "bulk:1", "list", "usb"}, "'list' takes no transport"},
        {{"--tcp", "localhost", "test"}, "Invalid IP Address Format"},
        {{"--tcp", "127.0.0.1:0", "test"}, "Port must be between 1-65535"},
    };
    for (const auto& [arguments, fragment] : cases) {
        const auto result = printerctl(arguments);
        EXPECT_EQ(result.exitCode, 2) << fragment;
        EXPECT_NE(result.err.find(fragment), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST(PrinterctlInvalid, UsbPortThatIsNotListed) {
    const auto result = printerctl({"--usb", "bulk:no-such-port", "test"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no USB port \"bulk:no-such-port\"; 'printerctl list usb' shows"),
              std::string::npos)
        << result.err;
}

TEST(PrinterctlDecode, ReadsItsOwnDryRunAndConsoleLines) {
    const auto topics = printerctl({"--dry-run", "mqtt", "topics"});
    const auto decoded = printerctl({"decode"}, topics.out);
    EXPECT_EQ(decoded.exitCode, 0);
    EXPECT_EQ(decoded.out, "mqtt.subscribe-source source=cpu-uuid\n"
                           "mqtt.publish-receipts publish=off\n"
                           "mqtt.qos qos=1\n"
                           "mqtt.heartbeat-topic topic=\"HearBeat\"\n"
                           "mqtt.reply-topic topic=\"PrintSuccess\"\n");

    const auto console = printerctl(
        {"decode", "--json"}, "发送WIFI设置命令: 1F 28 0F 0E 00 1F 77 04 68 6F 6D 65 01 01 03 "
                              "61 62 63 00\n0x12,0x54\n");
    EXPECT_EQ(console.exitCode, 0) << console.err;
    EXPECT_EQ(console.out,
              "{\"offset\":0,\"length\":19,\"command\":\"wifi\",\"fields\":{\"ssid\":\"home\","
              "\"passwordLength\":3}}\n"
              "{\"offset\":19,\"length\":2,\"command\":\"test\",\"fields\":{}}\n");

    const auto secrets = printerctl({"decode", "--show-secrets", "1F2851050075007077 78"});
    EXPECT_EQ(secrets.out, "mqtt.login username=\"u\" password=\"pwx\"\n");

    const auto bad = printerctl({"decode", "1F", "2G"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.err, "printerctl: not hexadecimal bytes: '2G'\n");
    const auto odd = printerctl({"decode", "1F2"});
    EXPECT_EQ(odd.exitCode, 2);
}

TEST(PrinterctlHelp, ListsGrammarAndCodepages) {
    const auto help = printerctl({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("mqtt tls mutual CA-FILE CLIENT-FILE KEY-FILE [--password TEXT]"),
              std::string::npos);
    EXPECT_NE(help.out.find("0x2F  CP874"), std::string::npos);
}

} // namespace
