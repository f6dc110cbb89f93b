// The rules the screens and the command line share below their plans: number texts,
// certificate normalisation and the limits a frame can carry.
#include "protocol/certificate.hpp"
#include "protocol/limits.hpp"
#include "protocol/number_text.hpp"

#include <gtest/gtest.h>

using namespace protocol;

namespace {

TEST(NumberText, UnsignedWidths) {
    using Value = std::optional<std::uint64_t>;
    // The text; what it reads as where the limit is 16 bits, and where it is 32.
    std::vector<std::tuple<const char*, Value, Value>> cases = {
        {"1883", 1883, 1883},
        {"+1883", 1883, 1883},
        {"0", 0, 0},
        {"-0", 0, 0},
        {"65535", 65535, 65535},
        {"65536", std::nullopt, 65536},
        {"4294967295", std::nullopt, 4294967295u},
        {"000000000000000000000000001883", 1883, 1883},
    };
    for (const char* text : {"-1", "4294967296", "", "-", " 1883", "5.5", "++1",
                             "\xD9\xA1" /* Arabic-Indic one */, "99999999999999999999999"}) {
        cases.push_back({text, std::nullopt, std::nullopt});
    }
    for (const auto& [text, u16, u32] : cases) {
        EXPECT_EQ(parseUnsignedDecimal(text, UINT16_MAX), u16) << '"' << text << '"';
        EXPECT_EQ(parseUnsignedDecimal(text, UINT32_MAX), u32) << '"' << text << '"';
    }
}

TEST(Certificate, Normalisation) {
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    EXPECT_EQ(normalizeCertificateFile(Bytes(pem.begin(), pem.end()), "crt"), pem);
    // DER (here bytes that are not UTF-8): Base64 of the raw bytes, 64 characters a line.
    EXPECT_EQ(normalizeCertificateFile(Bytes(49, 0xFF), "crt"),
              "-----BEGIN CERTIFICATE-----\n" + std::string(64, '/') +
                  "\n/w==\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(normalizeCertificateFile({0xFB, 0xFF}, "KEY"),
              "-----BEGIN PRIVATE KEY-----\n+/8=\n-----END PRIVATE KEY-----\n");
    // "begin" in another case is not PEM; Latin-1 text that says BEGIN comes back as UTF-8.
    EXPECT_EQ(normalizeCertificateFile({'b', 'e', 'g', 'i', 'n'}, "pem"),
              "-----BEGIN CERTIFICATE-----\nYmVnaW4=\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(normalizeCertificateFile({'B', 'E', 'G', 'I', 'N', ' ', 0xE9}, "crt"),
              "BEGIN \xC3\xA9");

    const std::vector<std::pair<std::string, std::string>> base64Cases = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string(48, '\0'), std::string(64, 'A')}};
    for (const auto& [plain, encoded] : base64Cases) {
        EXPECT_EQ(base64Lines(Bytes(plain.begin(), plain.end()), 64), encoded);
    }
    EXPECT_EQ(base64Lines(Bytes(49, 0), 64), std::string(64, 'A') + "\nAA==");
}

TEST(Certificate, Utf8AndTrimming) {
    // The last code point (U+10FFFF) and U+E000, just past the surrogates, are valid.
    for (const char* text : {"plain", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                             "\xF4\x8F\xBF\xBF", "\xEE\x80\x80"}) {
        EXPECT_TRUE(isValidUtf8(text)) << testing::PrintToString(text);
    }
    for (const char* text : {"\xC3", "\xE4\xB8", "\xC0\x80", "\xE0\x9F\xBF", "\xED\xA0\x80",
                             "\xF4\x90\x80\x80", "\x80", "\xFF", "a\xC3\xA9\xC3"}) {
        EXPECT_FALSE(isValidUtf8(text)) << testing::PrintToString(text);
    }
    EXPECT_EQ(trimWhitespace(" \r\n\t\v\f-----BEGIN X-----\n \n"), "-----BEGIN X-----");
    EXPECT_EQ(trimWhitespace("\xC2\xA0\xE3\x80\x80 a b\xE2\x80\xA8"), "a b");
    EXPECT_EQ(trimWhitespace(" \n "), "");
    EXPECT_EQ(trimWhitespace("a \xE2\x80\xA8"), "a");
}

TEST(Limits, EachCheckAtItsBoundary) {
    const Bytes part(65535, 1), over(65536, 1);
    const std::string s124(124, 's'), p124(124, 'p'), password(65535, 'p');
    EXPECT_FALSE(checkPrinterName(std::string(251, 'n')));
    EXPECT_EQ(checkPrinterName(std::string(252, 'n')), kPrinterNameTooLong);
    EXPECT_FALSE(checkWiFiCredentials(s124, p124));
    EXPECT_EQ(checkWiFiCredentials(s124, p124 + "p"), kWiFiTooLong);
    EXPECT_FALSE(checkOneWayCertificate(std::string(65532, 'c')));
    EXPECT_EQ(checkOneWayCertificate(std::string(65533, 'c')), kCertificateTooLarge);
    EXPECT_FALSE(checkMutualTLS(part, part, part, password));
    EXPECT_EQ(checkMutualTLS(over, part, part, ""), kCertificateFileTooLarge);
    EXPECT_EQ(checkMutualTLS(part, over, part, ""), kCertificateFileTooLarge);
    EXPECT_EQ(checkMutualTLS(part, part, over, ""), kCertificateFileTooLarge);
    EXPECT_EQ(checkMutualTLS(part, part, part, password + "p"), kCertificateFileTooLarge);
    EXPECT_FALSE(checkStaticAddresses("10.0.0.2", "255.0.0.0", "10.0.0.1"));
    EXPECT_EQ(checkStaticAddresses("10.0.0", "255.0.0.0", "10.0.0.1"), kInvalidStaticAddress);
    EXPECT_EQ(checkStaticAddresses("10.0.0.2", "255.0.0", "10.0.0.1"), kInvalidStaticAddress);
    EXPECT_EQ(checkStaticAddresses("10.0.0.2", "255.0.0.0", "10.0.0"), kInvalidStaticAddress);
    for (const char* text : {"192.168.1.100", "0.0.0.0", "255.255.255.255", "010.000.001.087"}) {
        EXPECT_TRUE(isDottedQuad(text)) << '"' << text << '"';
    }
    for (const char* text :
         {"192.168.1.256", "192.168.1", "192.168.1.1.1", "192..168.1", " 192.168.1.1",
          "192.168.1.1 ", "+10.0.0.1", "a.b.c.d", "", "1.2.3.", "0001.2.3.4"}) {
        EXPECT_FALSE(isDottedQuad(text)) << '"' << text << '"';
    }
}

} // namespace
