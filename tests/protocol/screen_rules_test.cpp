// The rules the screens and the command line share below their plans: number texts,
// certificate normalisation and the limits a frame can carry.
#include "protocol/certificate.hpp"
#include "protocol/frame.hpp"
#include "protocol/limits.hpp"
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

} // namespace
