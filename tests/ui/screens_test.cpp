// The settings screens' models over a real serial line (a pseudo-terminal), on a clock the test
// drives. Inputs run through the screens and through printerctl's command line alike: the same
// bytes at the same times after the press, the same console lines and the same refusal messages.
// Then what only the screens do: their alerts, the defaults they fill in, the MQTT steps that
// outlive the sheet, and certificate import.
#include "protocol/frame.hpp"
#include "tests/connection/console_capture.hpp"
#include "tests/connection/fake_ble_central.hpp"
#include "tests/support/manual_clock.hpp"
#include "tests/support/pty.hpp"
#include "tests/support/wait_limit.hpp"
#include "tools/printerctl/command_line.hpp"
#include "ui/basic_settings_model.hpp"
#include "ui/content_view_model.hpp"
#include "ui/mqtt_settings_model.hpp"
#include "ui/network_settings_model.hpp"
#include "ui/profile_model.hpp"
#include "ui/wifi_settings_model.hpp"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ui;
using namespace std::chrono_literals;

namespace {

using Trace = std::vector<std::string>; // "at:hex" per step sent, "refused: message"
using Lines = std::vector<std::string>;

const QString kNotice = "MQTT settings updated, please restart the printer to apply the settings";

// A settings sheet opened over a USB serial line that is a real pseudo-terminal: what a screen
// sends is read back byte for byte at the master. The radio is scripted.
class Screens : public ::testing::Test {
protected:
    void SetUp() override {
        ContentViewModel::setCentralFactory(
            [] { return std::make_unique<testing_support::FakeBleCentral>(); });
        content = std::make_unique<ContentViewModel>();
        QSignalSpy connected(&content->usbSerialManager(),
                             &connection::USBSerialManager::connectFinished);
        content->usbSerialManager().connectSerialPath(QString::fromStdString(pty.slavePath()));
        ASSERT_TRUE(connected.wait(testing_support::kWaitMs));
        sheet.setContent(content.get());
        sheet.setConnectionType("usb");
        for (SettingsScreenModel* screen :
             std::initializer_list<SettingsScreenModel*>{&basic, &network, &wifi, &mqtt}) {
            watch(*screen);
            screen->setSettings(&sheet);
        }
    }

    void watch(SettingsScreenModel& screen) {
        screen.setScheduler(clock.scheduler());
        QObject::connect(
            &screen, &SettingsScreenModel::planStarted, &screen, [this](plans::PlanRun* run) {
                QObject::connect(run, &plans::PlanRun::stepRefused, run,
                                 [this](int, const QString& message) {
                                     window.push_back("refused: " + message.toStdString());
                                 });
                QObject::connect(
                    run, &plans::PlanRun::stepHandedOver, run, [this](int, qint64 size) {
                        ++outstanding;
                        const auto bytes =
                            pty.read(static_cast<std::size_t>(size), testing_support::kWaitLimit);
                        window.push_back(std::to_string((clock.now() - pressedAt).count()) + ":" +
                                         protocol::hexText(bytes));
                    });
                QObject::connect(run, &plans::PlanRun::stepReported, run,
                                 [this] { --outstanding; });
            });
    }

    // What a press sends and refuses over the next two seconds, and the console lines it prints.
    std::pair<Trace, Lines> press(const std::function<void()>& action) {
        window.clear();
        const auto linesBefore = console.lines().size();
        pressedAt = clock.now();
        action();
        // A step leaves once the one before it is reported: the clock moves on only then.
        for (int tick = 0; tick < 40; ++tick) {
            EXPECT_TRUE(
                QTest::qWaitFor([this] { return outstanding == 0; }, testing_support::kWaitMs));
            clock.advanceBy(50ms);
        }
        settle();
        return {window,
                {console.lines().begin() + static_cast<long>(linesBefore), console.lines().end()}};
    }

    // Every run has had its reports (the confirmations follow them).
    void settle() {
        EXPECT_TRUE(QTest::qWaitFor(
            [this] {
                return !basic.transferring() && !network.transferring() && !wifi.transferring() &&
                       !mqtt.transferring();
            },
            testing_support::kWaitMs));
    }

    // printerctl's plan for the same input: its steps, and the console lines they print.
    static std::pair<Trace, Lines> printerctl(std::vector<std::string> words) {
        words.insert(words.begin(), "--dry-run");
        const auto invocation = printerctl::parseCommandLine(words);
        Trace trace;
        Lines lines;
        if (const auto* error = std::get_if<printerctl::CommandLineError>(&invocation)) {
            for (const auto& line : QString::fromStdString(error->message).split('\n')) {
                trace.push_back("refused: " + line.toStdString());
            }
            return {trace, lines};
        }
        for (const auto& step : std::get<printerctl::SendRequest>(invocation).plan.steps) {
            const auto bytes = *step.build().bytes;
            trace.push_back(std::to_string(step.at.count()) + ":" + protocol::hexText(bytes));
            if (!step.logPrefix.empty()) {
                lines.push_back(protocol::hexDumpLine(step.logPrefix, bytes));
            }
        }
        return {trace, lines};
    }

    // What the screen shows after the press: nothing, the restart alert, or (for an input a
    // step refuses) the refusal. The MQTT screen's one alert ends on its restart notice.
    enum Outcome { quiet, restart, refused };

    // The press `action` on `screen` against printerctl with `words`: the same steps at the same
    // times (or refusals) and the same console lines.
    void alike(const char* name, SettingsScreenModel& screen, Outcome outcome,
               std::vector<std::string> words, const std::function<void()>& action) {
        screen.setShowRestartAlert(false);
        screen.setShowRefusal(false);
        const auto [cli, cliLines] = printerctl(std::move(words));
        const auto [sent, lines] = press(action);
        ASSERT_FALSE(cli.empty()) << name;
        EXPECT_EQ(sent, cli) << name;
        EXPECT_EQ(lines, cliLines) << name;
        EXPECT_EQ(screen.showRestartAlert(), outcome == restart) << name;
        EXPECT_EQ(screen.showRefusal(), outcome == refused) << name;
        if (outcome == refused) {
            EXPECT_EQ(screen.refusal().toStdString(), cli[0].substr(9)) << name;
        }
        if (&screen == &mqtt) {
            EXPECT_EQ(mqtt.alertMessage(), kNotice) << name;
        }
    }

    QString file(const QString& name, const QByteArray& data) {
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        return out.fileName();
    }
    void import(int slot, const QString& path) {
        mqtt.mutualImportSlot = slot;
        mqtt.importFile(path);
    }

    testing_support::Pty pty;
    std::unique_ptr<ContentViewModel> content;
    PrinterSettingsModel sheet;
    testing_support::ConsoleCapture console;
    testing_support::ManualClock clock;
    std::chrono::milliseconds pressedAt{0};
    int outstanding = 0; // steps handed over and not yet reported
    Trace window;
    QTemporaryDir dir;
    BasicSettingsModel basic;
    NetworkSettingsModel network;
    WiFiSettingsModel wifi;
    MQTTSettingsModel mqtt;
};

TEST_F(Screens, SendAndRefuseAlikeWithPrinterctl) {
    alike("basic defaults", basic, quiet, {"basic"}, [&] { basic.set(); });
    alike("basic edited", basic, quiet,
          {"basic", "--baud", "9600", "--cutter", "off", "--density", "dark", "--font", "9x17",
           "--codepage", "0"},
          [&] {
              sheet.baudRate = 9600;
              sheet.cutterEnabled = false;
              sheet.density = 2;
              basic.useFont12x24 = false;
              basic.setLanguage(0);
              basic.set();
          });
    alike("name, no console line", network, quiet, {"name", "Front desk"}, [&] {
        sheet.printerName = "Front desk";
        network.setPrinterName();
    });
    alike("name too long", network, refused, {"name", std::string(252, 'n')}, [&] {
        sheet.printerName = QString(252, 'n');
        network.setPrinterName();
    });
    EXPECT_EQ(sheet.printerName.size(), 252); // a refusal keeps what was typed
    alike("name with a control character", network, refused, {"name", "Till\x7F"}, [&] {
        sheet.printerName = "Till\x7F";
        network.setPrinterName();
    });
    sheet.printerName = QString(QChar(0xD800)); // not "?" at the printer
    EXPECT_EQ(press([&] { network.setPrinterName(); }).first,
              Trace{"refused: Printer name is not valid UTF-8 text"});
    alike("ethernet static", network, restart,
          {"ip", "ethernet", "static", "10.0.0.2", "255.255.255.0", "10.0.0.1"}, [&] {
              sheet.staticIP = "10.0.0.2";
              sheet.subnet = "255.255.255.0";
              sheet.gateway = "10.0.0.1";
              network.setEthernetStaticIP();
          });
    alike("wifi dhcp", network, restart, {"ip", "wifi", "dhcp"},
          [&] { network.setWiFiDynamicIP(); });
    alike("wifi static, the screen's own texts", network, restart,
          {"ip", "wifi", "static", "192.168.1.101", "255.255.255.0", "192.168.1.1"},
          [&] { network.setWiFiStaticIP(); });
    alike("wifi", wifi, restart, {"wifi", "shop", "secret"}, [&] {
        sheet.wifiName = "shop";
        sheet.wifiPassword = "secret";
        wifi.set();
    });
    alike("broker", mqtt, restart,
          {"mqtt", "broker", "--server", "10.0.0.5", "--port", "+1883", "--username", "test",
           "--password", "pass", "--client-id", "t7"},
          [&] {
              sheet.setMqttServer("10.0.0.5");
              sheet.setMqttPort("+1883");
              sheet.setMqttClientId("t7");
              mqtt.setUseDefaultClientID(false);
              mqtt.applyBroker();
          });
    const std::string n60(60, 'u'), n59(59, 'p');
    alike("login 60/59, default client ID", mqtt, restart,
          {"mqtt", "broker", "--server", "h", "--username", n60, "--password", n59}, [&] {
              sheet.setMqttServer("h");
              sheet.setMqttPort("1883");
              sheet.setMqttUsername(QString::fromStdString(n60));
              sheet.setMqttPassword(QString::fromStdString(n59));
              mqtt.setUseDefaultClientID(true);
              mqtt.applyBroker();
          });
    alike("topics", mqtt, restart,
          {"mqtt", "topics", "--subscribe-source", "imei", "--publish-receipts", "on", "--qos", "2",
           "--heartbeat-topic", "", "--reply-topic", "done"},
          [&] {
              mqtt.setSelectedSubTopicType(2);
              mqtt.setPublishReceiptInfo(true);
              mqtt.setPubQos(2);
              mqtt.setHeartbeatPubTopic("");
              mqtt.setReceiptReplyTopic("done");
              mqtt.applyTopics();
          });
    alike("timing", mqtt, restart,
          {"mqtt", "timing", "--timezone", "+5", "--ntp-server", "", "--keepalive", "1"}, [&] {
              mqtt.setDateZone("+5");
              mqtt.setNtpServer("");
              mqtt.setKeepAliveInterval("1");
              mqtt.applyTiming();
          });
    mqtt.setDateZone("-5"); // west of UTC: the zone byte cannot say it
    EXPECT_EQ(press([&] { mqtt.applyTiming(); }).first.at(2),
              "refused: " + std::string(plans::kTimezoneOutOfRange));
    alike("tls off", mqtt, restart, {"mqtt", "tls", "off"}, [&] {
        mqtt.setTlsMode(0);
        mqtt.applyTls();
    });
    const QString pem =
        file("ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    const QString der = file("device.crt", QByteArray("\x30\x82\x01\x0a", 4));
    const QString key = file("client.key", QByteArray(1200, 'k'));
    alike("one-way", mqtt, restart, {"mqtt", "tls", "one-way", pem.toStdString()}, [&] {
        mqtt.setTlsMode(1);
        import(0, pem);
        mqtt.applyTls();
    });
    alike("mutual", mqtt, restart,
          {"mqtt", "tls", "mutual", pem.toStdString(), der.toStdString(), key.toStdString(),
           "--password", "pw"},
          [&] {
              mqtt.setTlsMode(2);
              import(1, pem);
              import(2, der);
              import(3, key);
              mqtt.mutualPassword = "pw";
              mqtt.applyTls();
          });
}

TEST_F(Screens, NetworkFillsOnlyEmptyEthernetTextsWhenShown) {
    PrinterSettingsModel fresh;
    fresh.subnet = "   "; // spaces are the user's, not empty
    NetworkSettingsModel screen;
    screen.setSettings(&fresh);
    EXPECT_EQ(fresh.staticIP, "192.168.1.100");
    EXPECT_EQ(fresh.subnet, "   ");
    EXPECT_EQ(fresh.gateway, "192.168.1.1");
}

TEST_F(Screens, AnMqttErrorShowsAtOnceAndTheLastStepsNoticeFollowsIt) {
    const QString badPort = "Please enter a valid server address and port";
    sheet.setMqttPort("70000");
    mqtt.applyBroker();
    EXPECT_TRUE(mqtt.showRestartAlert());
    EXPECT_EQ(mqtt.alertMessage(), badPort);
    clock.advanceBy(2s);
    settle(); // the notice follows the printer's report
    EXPECT_EQ(mqtt.alertMessage(), kNotice);
    // Both wait in the window's queue, the error first: the notice does not replace it.
    auto* alerts = content->alerts();
    for (const QString& message : {badPort, kNotice}) {
        EXPECT_TRUE(mqtt.showRestartAlert()); // until the last one goes
        EXPECT_EQ(alerts->message(), message);
        alerts->dismiss();
    }
    EXPECT_FALSE(alerts->showing());
    EXPECT_FALSE(mqtt.showRestartAlert());
}

// The confirmation means the printer has the commands: without a link, the screen says how far
// it got instead, and never both.
TEST_F(Screens, ASendThatFailsShowsHowFarItGotInsteadOfTheConfirmation) {
    content->usbSerialManager().disconnect();
    QObject::disconnect(&wifi, &SettingsScreenModel::planStarted, &wifi,
                        nullptr); // nothing to read
    press([&] { wifi.set(); });
    EXPECT_FALSE(wifi.showRestartAlert());
    auto* alerts = content->alerts();
    std::vector<std::pair<QString, QString>> shown;
    while (alerts->showing()) {
        shown.emplace_back(alerts->title(), alerts->message());
        alerts->dismiss();
    }
    const std::vector<std::pair<QString, QString>> expected = {
        {"USB", "USB printer not connected"},
        {"Not Sent", "0 of 1 commands reached the printer.\nUSB printer not connected"}};
    EXPECT_EQ(shown, expected);
}

// A transfer reports how far it got, in bytes of the whole, for the sheet's progress bar: it
// ends with everything delivered and then stops transferring.
TEST_F(Screens, ATransferReportsItsProgressToTheEnd) {
    std::vector<std::pair<double, double>> seen;
    QObject::connect(&wifi, &SettingsScreenModel::progressChanged, &wifi, [&] {
        if (wifi.transferring() && wifi.bytesTotal() > 0) {
            seen.emplace_back(wifi.bytesSent(), wifi.bytesTotal());
        }
    });
    sheet.wifiName = "shop";
    sheet.wifiPassword = "secret-password";
    press([&] { wifi.set(); });
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, seen.back().second);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_FALSE(wifi.transferring());
}

// Steps still due when the sheet closes keep running, reading the values they were left with.
TEST_F(Screens, MqttStepsOutliveTheScreenAndTheSheet) {
    auto leavingSheet = std::make_unique<PrinterSettingsModel>();
    leavingSheet->setContent(content.get());
    leavingSheet->setConnectionType("usb");
    auto leaving = std::make_unique<MQTTSettingsModel>();
    watch(*leaving);
    leaving->setSettings(leavingSheet.get());
    leaving->setPubQos(2);
    leavingSheet->setMqttClientId("till-9");
    leaving->setUseDefaultClientID(false);
    const auto [sent, lines] = press([&] {
        leaving->applyTopics();
        leaving->applyBroker();
        leaving.reset();
        leavingSheet.reset();
    });
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(lines.size(), 8u);
    EXPECT_EQ(sent[3], "300:" + protocol::hexText(*protocol::makeLoginCommand("test", "pass")));
    EXPECT_EQ(sent[4], "450:" + protocol::hexText(protocol::makeClientIdCommand("till-9").value()));
    EXPECT_EQ(sent[5], "500:" + protocol::hexText(protocol::makePublishQoSCommand(2)));
}

// A profile saved from what the screens hold (the screens' own values kept as they were left)
// sends, read back and applied, exactly what pressing each screen's button sends; a link lost
// midway stops it, and the list shows what was delivered and where it failed.
TEST_F(Screens, AProfileSavedFromTheScreensSendsWhatTheirButtonsSend) {
    sheet.baudRate = 9600;
    sheet.printerName = "Front desk";
    sheet.useStaticIP = true;
    sheet.staticIP = "10.0.0.2";
    sheet.subnet = "255.255.255.0";
    sheet.gateway = "10.0.0.1";
    sheet.wifiName = "shop";
    sheet.wifiPassword = "secret";
    sheet.setMqttServer("10.0.0.5");
    sheet.setMqttClientId("till-7");
    basic.setLanguage(0);
    basic.useFont12x24 = false;
    network.useWiFiStaticIP = true;
    mqtt.setUseDefaultClientID(false);
    mqtt.setPubQos(2);
    mqtt.setKeepAliveInterval("60");
    mqtt.setTlsMode(2);
    import(1, file("ca.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"));
    import(2, file("client.pem", "-----BEGIN CERTIFICATE-----\nMIIC\n-----END CERTIFICATE-----\n"));
    import(3, file("client.key", "-----BEGIN PRIVATE KEY-----\nMIID\n-----END PRIVATE KEY-----\n"));
    mqtt.mutualPassword = "pw";

    std::vector<std::string> pressed;
    for (const auto& action : std::vector<std::function<void()>>{
             [&] { basic.set(); }, [&] { network.setPrinterName(); },
             [&] { network.setEthernetStaticIP(); }, [&] { network.setWiFiStaticIP(); },
             [&] { wifi.set(); }, [&] { mqtt.applyBroker(); }, [&] { mqtt.applyTopics(); },
             [&] { mqtt.applyTiming(); }, [&] { mqtt.applyTls(); }}) {
        for (const auto& step : press(action).first) {
            pressed.push_back(step.substr(step.find(':') + 1));
        }
    }
    // The screens with values of their own are left before the profile is saved.
    basic.setSettings(nullptr);
    network.setSettings(nullptr);
    mqtt.setSettings(nullptr);
    while (content->alerts()->showing()) {
        content->alerts()->dismiss();
    }

    ProfileModel profile;
    profile.setScheduler(clock.scheduler());
    profile.setSettings(&sheet);
    profile.path = dir.filePath("shop.json");
    ASSERT_TRUE(profile.save()) << content->alerts()->message().toStdString();
    EXPECT_EQ(content->alerts()->title(), "Profile Saved");
    content->alerts()->dismiss();
    ASSERT_TRUE(profile.load()) << profile.problems().toStdString();
    EXPECT_EQ(profile.steps().size(), static_cast<qsizetype>(pressed.size()));
    EXPECT_EQ(profile.steps().value(0).toMap().value("line").toString(),
              "basic baud=9600 cutter=on beeper=on density=medium codepage=0x00 \"CP437 [US, "
              "European Standard]\" font=9x17");
    const auto states = [&profile] {
        std::vector<std::string> list;
        for (const QVariant& row : profile.steps()) {
            list.push_back(row.toMap().value("state").toString().toStdString());
        }
        return list;
    };
    std::vector<std::string> applied;
    {
        QObject tracer;
        QObject::connect(
            &profile, &SettingsScreenModel::planStarted, &tracer, [&](plans::PlanRun* run) {
                QObject::connect(
                    run, &plans::PlanRun::stepHandedOver, &tracer, [&](int, qint64 size) {
                        applied.push_back(protocol::hexText(
                            pty.read(static_cast<std::size_t>(size), testing_support::kWaitLimit)));
                    });
            });
        profile.apply();
        clock.advanceBy(5s);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !profile.transferring(); }, testing_support::kWaitMs));
    }
    EXPECT_EQ(applied, pressed);
    EXPECT_EQ(states(), std::vector<std::string>(pressed.size(), "delivered"));
    EXPECT_EQ(profile.status(), QStringLiteral("18 of 18 commands delivered"));
    auto* alerts = content->alerts();
    EXPECT_EQ(alerts->message(),
              "Profile applied, please restart the printer to apply the settings");
    while (alerts->showing()) {
        alerts->dismiss();
    }

    // Lost after the name: the list keeps the two delivered, names the failure, sends no more.
    profile.apply();
    clock.advanceBy(300ms);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return states()[1] == "delivered"; }, testing_support::kWaitMs));
    content->usbSerialManager().disconnect();
    clock.advanceBy(250ms); // the Ethernet address is due, and its report comes before the next
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return states()[2] != "sending"; }, testing_support::kWaitMs));
    clock.advanceBy(5s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !profile.transferring(); }, testing_support::kWaitMs));
    auto first = states();
    first.resize(4);
    EXPECT_EQ(first, (std::vector<std::string>{"delivered", "delivered",
                                               "failed: USB printer not connected", "not sent"}));
    EXPECT_EQ(profile.status(), QStringLiteral("2 of 18 commands delivered"));
}

// A save the writer refuses is shown as not saved, with its reason; the pipe stays a pipe.
TEST_F(Screens, AProfileTheWriterRefusesIsNotReportedSaved) {
    ProfileModel profile;
    profile.setSettings(&sheet);
    profile.path = dir.filePath("printer.pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(profile.path).constData(), 0600), 0);
    EXPECT_FALSE(profile.save());
    EXPECT_EQ(content->alerts()->title(), "Not Saved");
    EXPECT_EQ(content->alerts()->message(),
              profile.path + " is a named pipe, not a regular file; nothing was written");
    struct stat info {};
    EXPECT_TRUE(::stat(QFile::encodeName(profile.path).constData(), &info) == 0 &&
                S_ISFIFO(info.st_mode));
}

TEST_F(Screens, TlsModesMoveThePortAndImportsFillTheirSlots) {
    mqtt.setTlsMode(1);
    EXPECT_EQ(sheet.mqttPort(), "8883");
    EXPECT_FALSE(mqtt.tlsApplyEnabled());
    import(0, file("device.crt", QByteArray("\x30\x82\x01\x0a", 4)));
    EXPECT_TRUE(mqtt.certificatePEM.startsWith("-----BEGIN CERTIFICATE-----\nMIIBCg==\n"));
    EXPECT_TRUE(mqtt.tlsApplyEnabled());
    mqtt.setTlsMode(2);
    EXPECT_FALSE(mqtt.tlsApplyEnabled());
    EXPECT_EQ(mqtt.mutualFileLabel(1), "No file selected");
    for (int slot = 1; slot <= 3; ++slot) {
        EXPECT_FALSE(mqtt.tlsApplyEnabled()) << slot;
        import(slot, file(QStringLiteral("f%1.crt").arg(slot), QByteArray(1200, char('a' + slot))));
    }
    EXPECT_EQ(mqtt.mutualFileLabel(1), QStringLiteral("f1.crt \u00B7 1200 B"));
    EXPECT_TRUE(mqtt.tlsApplyEnabled());
    mqtt.setTlsMode(0);
    EXPECT_EQ(sheet.mqttPort(), "1883");

    // Refused at import, with the slot left as it was.
    import(1, dir.filePath("missing.crt"));
    EXPECT_EQ(mqtt.alertMessage(), "Failed to import file: " + dir.filePath("missing.crt") +
                                       ": No such file or directory");
    mqtt.importFailed("Cancelled");
    EXPECT_EQ(mqtt.alertMessage(), "Import cancelled or failed: Cancelled");
    EXPECT_EQ(mqtt.mutualFileLabel(1), QStringLiteral("f1.crt \u00B7 1200 B"));
}

} // namespace
