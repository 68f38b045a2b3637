#include "SettingsScope.h"
#include "core/DeviceAddress.h"
#include "core/FMConst.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

// Flash threads read the settings while the main thread rewrites them (the settings loader, the
// options dialog). Unguarded, a string read copies a buffer that the writer frees at the same time:
// this test then aborts (a double free or a use after free), and the sanitizer build reports it.
class tst_SettingsAcrossThreads : public QObject
{
    Q_OBJECT

private slots:
    void readersSeeWholeValuesWhileTheyAreRewritten();
};

void tst_SettingsAcrossThreads::readersSeeWholeValuesWhileTheyAreRewritten()
{
    constexpr int kWrites = 100000;
    constexpr uint64_t kLongDelay = 0xffffffff00000000ULL;
    const SettingsScope settings;
    FMConst::FORCE_FASTBOOT_VENDOR_ID = true;
    FMConst::FASTBOOT_VENDOR_ID = QStringLiteral("0x8087");

    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::atomic<int> wrongReads{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            while (writing.load()) {
                // What a fastboot command builds for its device, and the pause a runner takes.
                const QStringList option = DeviceAddress::fastbootVendorOption();
                const QString gpFlag = FMConst::USER_GP_FLAG;
                const uint64_t delay = FMConst::COMMAND_DELAY;
                if (option.size() != 2 || !option.at(1).startsWith(QLatin1String("0x"))
                    || !gpFlag.startsWith(QLatin1String("0x")) || (delay != 0 && delay != kLongDelay))
                    ++wrongReads;
                ++reads;
            }
        });
    }
    for (int i = 0; i < kWrites; ++i) {
        // Fresh strings each time, as a dialog's fields or a reloaded file give them.
        FMConst::FASTBOOT_VENDOR_ID = QStringLiteral("0x%1").arg(i, 4, 16, QLatin1Char('0'));
        FMConst::USER_GP_FLAG = QStringLiteral("0x%1").arg(i, 8, 16, QLatin1Char('0'));
        FMConst::COMMAND_DELAY = (i % 2) ? kLongDelay : 0;
    }
    writing = false;
    for (std::thread& reader : readers)
        reader.join();

    QVERIFY(reads.load() > 0);
    QCOMPARE(wrongReads.load(), 0);
}

QTEST_GUILESS_MAIN(tst_SettingsAcrossThreads)
#include "tst_SettingsAcrossThreads.moc"
