// The screen rules shared with the command line: number texts, the zone byte, certificate
// normalisation, the frame limits, and what each MQTT Apply sends and when.
#include "protocol/certificate.hpp"
#include "protocol/frame.hpp"
#include "protocol/limits.hpp"
#include "protocol/mqtt_apply.hpp"
#include "protocol/mqtt_commands.hpp"
#include "protocol/number_text.hpp"
#include "tests/support/hex.hpp"

#include <gtest/gtest.h>

using namespace protocol;
using testing_support::hex;

namespace {

TEST(NumberText, UnsignedWidths) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> u16, u32;
    };
    const std::vector<Case> cases = {
        {"1883", 1883, 1883},
        {"+1883", 1883, 1883},
        {"0", 0, 0},
        {"-0", 0, 0},
        {"-1", std::nullopt, std::nullopt},
        {"65535", 65535, 65535},
        {"65536", std::nullopt, 65536},
        {"70000", std::nullopt, 70000},
        {"4294967295", std::nullopt, 4294967295u},
        {"4294967296", std::nullopt, std::nullopt},
        {"000000000000000000000000001883", 1883, 1883},
        {"", std::nullopt, std::nullopt},
        {"+", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {" 1883", std::nullopt, std::nullopt},
        {"1883 ", std::nullopt, std::nullopt},
        {"18 83", std::nullopt, std::nullopt},
        {"5.5", std::nullopt, std::nullopt},
        {"0x10", std::nullopt, std::nullopt},
        {"++1", std::nullopt, std::nullopt},
        {"\xD9\xA1", std::nullopt, std::nullopt}, // Arabic-Indic digit one
        {"99999999999999999999999", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseUnsignedDecimal(c.text, UINT16_MAX), c.u16) << '"' << c.text << '"';
        EXPECT_EQ(parseUnsignedDecimal(c.text, UINT32_MAX), c.u32) << '"' << c.text << '"';
    }
}

TEST(NumberText, Signed) {
    EXPECT_EQ(parseSignedDecimal("-5"), -5);
    EXPECT_EQ(parseSignedDecimal("+12"), 12);
    EXPECT_EQ(parseSignedDecimal("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(parseSignedDecimal("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(parseSignedDecimal("9223372036854775808"), std::nullopt);
    EXPECT_EQ(parseSignedDecimal("-9223372036854775809"), std::nullopt);
    EXPECT_EQ(parseSignedDecimal("5.5"), std::nullopt);
    EXPECT_EQ(parseSignedDecimal(""), std::nullopt);
}

TEST(ZoneByte, Rule) {
    const std::vector<std::pair<const char*, int>> cases = {
        {"8", 32},
        {"12", 48},
        {"63", 252},
        {"64", 255},
        {"1000", 255},
        {"0", 0},
        {"-5", 0},
        {"-0", 0},
        {"5.5", 32},
        {"abc", 32},
        {"", 32},
        {"+3", 12},
        {"9223372036854775807", 255},
        {"-9223372036854775808", 0},
        {"99999999999999999999", 32},
    };
    for (auto [text, byte] : cases) {
        EXPECT_EQ(mqtt::zoneByte(text), byte) << '"' << text << '"';
    }
}

TEST(Certificate, Normalisation) {
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    EXPECT_EQ(normalizeCertificateFile(Bytes(pem.begin(), pem.end()), "crt"), pem);

    // DER: 100 bytes -> 136 Base64 characters -> lines of 64, 64 and 8.
    Bytes der(100);
    for (std::size_t i = 0; i < der.size(); ++i) {
        der[i] = static_cast<std::uint8_t>(0x30 + i * 7); // includes bytes >= 0x80
    }
    const auto wrapped = normalizeCertificateFile(der, "crt");
    ASSERT_TRUE(wrapped.starts_with("-----BEGIN CERTIFICATE-----\n"));
    ASSERT_TRUE(wrapped.ends_with("\n-----END CERTIFICATE-----\n"));
    const auto body = wrapped.substr(28, wrapped.size() - 28 - 27);
    EXPECT_EQ(body.size(), 136u + 2u);
    EXPECT_EQ(body[64], '\n');
    EXPECT_EQ(body[129], '\n');
    EXPECT_EQ(body.substr(130), std::string(base64Lines(der, 0)).substr(128));

    EXPECT_TRUE(
        normalizeCertificateFile({0x30, 0x82}, "KEY").starts_with("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_TRUE(
        normalizeCertificateFile({0x30, 0x82}, "pem").starts_with("-----BEGIN CERTIFICATE-----\n"));
    // "begin" in another case is not PEM.
    EXPECT_TRUE(
        normalizeCertificateFile({'b', 'e', 'g', 'i', 'n'}, "crt").starts_with("-----BEGIN CERT"));
    // Latin-1 text that says BEGIN comes back as UTF-8 text.
    const Bytes latin1{'B', 'E', 'G', 'I', 'N', ' ', 0xE9};
    EXPECT_EQ(normalizeCertificateFile(latin1, "crt"), "BEGIN \xC3\xA9");
}

TEST(Certificate, Base64) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64Lines(Bytes(plain.begin(), plain.end()), 64), encoded);
    }
    EXPECT_EQ(base64Lines(Bytes(48, 0), 64), std::string(64, 'A'));
    EXPECT_EQ(base64Lines(Bytes(49, 0), 64), std::string(64, 'A') + "\nAA==");
}

TEST(Certificate, Utf8Validation) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"plain", true},
        {"\xC3\xA9", true},
        {"\xE4\xB8\xAD", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xC3", false},
        {"\xE4\xB8", false},
        {"\xC0\x80", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\x80", false},
        {"\xFF", false},
        {"a\xC3\xA9\xC3", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(isValidUtf8(text), valid) << testing::PrintToString(text);
    }
}

TEST(Certificate, Trim) {
    EXPECT_EQ(trimWhitespace(" \r\n\t-----BEGIN X-----\n \n"), "-----BEGIN X-----");
    EXPECT_EQ(trimWhitespace("\xC2\xA0"
                             "abc"
                             "\xE2\x80\xA8"),
              "abc");
    EXPECT_EQ(trimWhitespace(" \n "), "");
    EXPECT_EQ(trimWhitespace("a b"), "a b");
}

TEST(Limits, Messages) {
    EXPECT_FALSE(checkPrinterName(std::string(251, 'n')));
    EXPECT_EQ(checkPrinterName(std::string(252, 'n')), "Printer name too long (max 251 bytes)");
    // 84 three-byte characters = 252 bytes, though only 84 characters.
    std::string cjk;
    for (int i = 0; i < 84; ++i) {
        cjk += "\xE4\xB8\xAD";
    }
    EXPECT_TRUE(checkPrinterName(cjk));

    EXPECT_FALSE(checkWiFiCredentials(std::string(124, 's'), std::string(124, 'p')));
    EXPECT_EQ(checkWiFiCredentials(std::string(124, 's'), std::string(125, 'p')),
              "WIFI name and password too long (max 248 bytes together)");

    EXPECT_FALSE(checkOneWayCertificate(std::string(65532, 'c')));
    EXPECT_EQ(checkOneWayCertificate(std::string(65533, 'c')),
              "Certificate too large (max 65532 bytes)");

    const Bytes ok(65535, 1), big(65536, 1);
    EXPECT_FALSE(checkMutualTLS(ok, ok, ok, std::string(65535, 'p')));
    for (int which = 0; which < 4; ++which) {
        EXPECT_EQ(checkMutualTLS(which == 0 ? big : ok, which == 1 ? big : ok,
                                 which == 2 ? big : ok, std::string(which == 3 ? 65536 : 1, 'p')),
                  "Certificate file too large (max 65535 bytes)")
            << which;
    }
}

TEST(Limits, StaticAddresses) {
    const std::vector<std::pair<const char*, bool>> cases = {
        {"192.168.1.100", true},
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"010.000.001.087", true},
        {"192.168.1.256", false},
        {"192.168.1", false},
        {"192.168.1.1.1", false},
        {"192..168.1", false},
        {" 192.168.1.1", false},
        {"192.168.1.1 ", false},
        {"+10.0.0.1", false},
        {"a.b.c.d", false},
        {"", false},
        {"1.2.3.", false},
        {"0001.2.3.4", false},
    };
    for (auto [text, valid] : cases) {
        EXPECT_EQ(isDottedQuad(text), valid) << '"' << text << '"';
    }
    EXPECT_FALSE(checkStaticAddresses("10.0.0.2", "255.0.0.0", "10.0.0.1"));
    EXPECT_EQ(checkStaticAddresses("10.0.0.2", "255.0.0", "10.0.0.1"),
              "Please enter a valid IP address, subnet mask and gateway");
}

// Renders a plan as "delay:hex[!]" lines, "!" marking the restart notice.
std::vector<std::string> describe(const mqtt::ApplyPlan& plan) {
    std::vector<std::string> lines;
    for (const auto& c : plan.commands) {
        lines.push_back(std::to_string(c.delayMs) + ":" + hexText(c.bytes) +
                        (c.restartNotice ? "!" : ""));
    }
    return lines;
}

TEST(MqttApply, Broker) {
    mqtt::BrokerFields fields;
    fields.server = "192.168.1.87";
    fields.username = "user";
    fields.password = "secret";
    fields.clientId = "ignored";
    auto plan = mqtt::planBroker(fields);
    EXPECT_TRUE(plan.errors.empty());
    EXPECT_EQ(describe(plan),
              (std::vector<std::string>{
                  "0:1F 28 54 10 00 53 31 39 32 2E 31 36 38 2E 31 2E 38 37 00 07 5B",
                  "300:1F 28 51 0B 00 75 73 65 72 00 73 65 63 72 65 74",
                  "450:1F 28 54 04 00 43 00 00 00!"}));

    // A bad port: the message, then the client ID alone at 0.45 s with the restart notice.
    for (const char* port : {"70000", " 1883", "", "-1", "abc"}) {
        fields.port = port;
        plan = mqtt::planBroker(fields);
        EXPECT_EQ(plan.errors, std::vector<std::string>{std::string(mqtt::kInvalidServerOrPort)})
            << port;
        EXPECT_EQ(describe(plan), std::vector<std::string>{"450:1F 28 54 04 00 43 00 00 00!"});
    }
    fields.port = "+1883";
    EXPECT_EQ(mqtt::planBroker(fields).commands[0].bytes,
              makeBrokerAddressCommand("192.168.1.87", 1883));
    fields.port = "0";
    EXPECT_EQ(mqtt::planBroker(fields).commands[0].bytes,
              makeBrokerAddressCommand("192.168.1.87", 0));

    fields.port = "1883";
    fields.server = "";
    EXPECT_EQ(mqtt::planBroker(fields).errors.size(), 1u);

    // Login refused: broker at once, no login, client ID at 0.45 s.
    fields.server = "h";
    fields.username = std::string(60, 'u');
    fields.password = std::string(60, 'p');
    fields.useDefaultClientID = false;
    fields.clientId = "printer01";
    plan = mqtt::planBroker(fields);
    EXPECT_EQ(plan.errors, std::vector<std::string>{"Username/password too long (max 60 each)"});
    ASSERT_EQ(plan.commands.size(), 2u);
    EXPECT_EQ(plan.commands[0].delayMs, 0);
    EXPECT_EQ(plan.commands[1].delayMs, 450);
    EXPECT_EQ(plan.commands[1].bytes, makeClientIdCommand("printer01"));
}

TEST(MqttApply, TopicsSpacing) {
    mqtt::TopicFields fields;
    fields.selectedSubTopicType = 2;
    fields.publishReceiptInfo = true;
    fields.pubQos = 2;
    fields.heartbeatPubTopic = "";
    EXPECT_EQ(describe(mqtt::planTopics(fields)),
              (std::vector<std::string>{
                  "0:1F 28 54 03 00 54 02 56", "250:1F 28 54 03 00 52 01 53",
                  "500:1F 28 54 03 00 51 02 53", "750:1F 28 54 04 00 68 00 00 00",
                  "1000:1F 28 54 0E 00 72 50 72 69 6E 74 53 75 63 63 65 73 73 00!"}));
}

TEST(MqttApply, Timing) {
    struct Case {
        const char* heartbeat;
        const char* keepAlive;
        std::vector<std::string> errors;
    };
    const std::vector<Case> cases = {
        {"0", "1", {}},
        {"7200", "7200", {}},
        {"3", "30", {}},
        {"2", "30", {"Heartbeat interval must be 0 or 3...7200"}},
        {"7201", "30", {"Heartbeat interval must be 0 or 3...7200"}},
        {"x", "30", {"Invalid heartbeat interval"}},
        {"", "0", {"Invalid heartbeat interval", "KeepAlive must be 1...7200 seconds"}},
        {"30", "7201", {"KeepAlive must be 1...7200 seconds"}},
        {"30", "-1", {"KeepAlive must be 1...7200 seconds"}},
    };
    for (const auto& c : cases) {
        mqtt::TimingFields fields;
        fields.heartbeatInterval = c.heartbeat;
        fields.keepAliveInterval = c.keepAlive;
        const auto plan = mqtt::planTiming(fields);
        EXPECT_EQ(plan.errors, c.errors) << c.heartbeat << " " << c.keepAlive;
        // The later steps still run; the DNS test carries the restart notice at 0.75 s.
        ASSERT_EQ(plan.commands.size(), 4 - c.errors.size());
        EXPECT_EQ(plan.commands.back().delayMs, 750);
        EXPECT_TRUE(plan.commands.back().restartNotice);
        EXPECT_EQ(plan.commands[plan.commands.size() - 2].delayMs, 500);
    }
    mqtt::TimingFields fields;
    fields.dateZone = "-5";
    fields.ntpServer = "";
    EXPECT_EQ(hexText(mqtt::planTiming(fields).commands[2].bytes), "1F 28 54 03 00 54 00 00");
}

TEST(MqttApply, Tls) {
    EXPECT_EQ(describe(mqtt::planTlsOff()),
              std::vector<std::string>{"0:1F 28 10 07 09 00 00 00 00 00 00 00 00 00 00!"});
    EXPECT_EQ(mqtt::planOneWayTls(" \n\t").errors,
              std::vector<std::string>{"Please import a .crt certificate for one-way TLS"});
    const auto oneWay =
        mqtt::planOneWayTls("\n-----BEGIN CERTIFICATE-----\nAA\n-----END CERTIFICATE-----\n");
    ASSERT_EQ(oneWay.commands.size(), 1u);
    EXPECT_EQ(oneWay.commands[0].bytes,
              makeOneWayTLSCommand("-----BEGIN CERTIFICATE-----\nAA\n-----END CERTIFICATE-----"));
    EXPECT_EQ(mqtt::planOneWayTls(std::string(65533, 'c')).errors,
              std::vector<std::string>{"Certificate too large (max 65532 bytes)"});
    EXPECT_EQ(mqtt::planMutualTls({1}, {}, {3}, "pw").errors,
              std::vector<std::string>{"Please import all three .crt files for mutual TLS"});
    EXPECT_EQ(mqtt::planMutualTls({1}, Bytes(65536, 2), {3}, "pw").errors,
              std::vector<std::string>{"Certificate file too large (max 65535 bytes)"});
    EXPECT_EQ(mqtt::planMutualTls({1}, {2}, {3}, "").commands.size(), 1u);
}

TEST(MqttApply, PortFollowsTlsMode) {
    struct Case {
        int mode;
        const char* before;
        const char* after;
    };
    for (const auto& c : std::vector<Case>{{1, "1883", "8883"},
                                           {2, "", "8883"},
                                           {0, "8883", "1883"},
                                           {0, "", ""},
                                           {1, "8000", "8000"},
                                           {0, "8000", "8000"},
                                           {2, "8883", "8883"},
                                           {0, "1883", "1883"}}) {
        EXPECT_EQ(mqtt::adjustedPortForTlsMode(c.mode, c.before), c.after) << c.mode << c.before;
    }
}

} // namespace
