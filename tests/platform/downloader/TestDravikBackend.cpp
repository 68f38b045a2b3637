// A downloader backend for tests: answers and status lines come from its script, every call is
// recorded there.

#include "TestDravikBackend.h"

#include "platform/downloader/DravikDownloaderApi.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace {

// There is one script per loaded copy of this library, shared by every TestDownloader and by the
// exported control entry, so the test and the program see the same state. The function-local
// static is built on first use.
TestDravikBackendScript& theScript()
{
    static TestDravikBackendScript script;
    return script;
}

// Null arguments are recorded as "<null>", so a recorded call tells a null pointer apart from an
// empty string.
QString text(const char* value)
{
    return value ? QString::fromLocal8Bit(value) : QStringLiteral("<null>");
}

class TestDownloader : public DravikDownloaderApi
{
public:
    // Live objects are counted under the script's mutex, so a test can check that each allocated
    // object was given back.
    TestDownloader()
    {
        QMutexLocker locker(&theScript().mutex);
        ++theScript().liveObjects;
    }

    ~TestDownloader() override
    {
        QMutexLocker locker(&theScript().mutex);
        --theScript().liveObjects;
    }

    void setEnumerationTimeout(int seconds) override
    {
        record(QStringLiteral("setEnumerationTimeout(%1)").arg(seconds));
    }

    void setStatusVerbosity(int level) override { record(QStringLiteral("setStatusVerbosity(%1)").arg(level)); }

    void setStatusCallback(DravikStatusCallback callback, void* clientData) override
    {
        m_callback = callback;
        m_clientData = clientData;
        // The call is recorded as "set" only when both the callback and its client data are
        // non-null.
        record(QStringLiteral("setStatusCallback(%1)").arg(callback && clientData ? "set" : "null"));
    }

    void setWipeIfwi(bool wipe) override { record(QStringLiteral("setWipeIfwi(%1)").arg(wipe)); }

    void setMiscDnx(bool enable, const char* xxrDnx) override
    {
        record(QStringLiteral("setMiscDnx(%1,%2)").arg(QString::number(enable), text(xxrDnx)));
    }

    bool downloadMulti(const char* ifwiDnx, const char* ifwi, const char* osDnx, const char* os, const char* gpFlag,
                       const char* targetSerial, const char* softFuse) override
    {
        record(QStringLiteral("downloadMulti(%1)")
                   .arg(QStringList{text(ifwiDnx), text(ifwi), text(osDnx), text(os), text(gpFlag), text(targetSerial),
                                    text(softFuse)}
                            .join(QLatin1Char(','))));
        return download();
    }

    bool downloadSolo(const char* ifwiDnx, const char* ifwi, const char* osDnx, const char* os, const char* gpFlag,
                      const char* softFuse) override
    {
        record(
            QStringLiteral("downloadSolo(%1)")
                .arg(QStringList{text(ifwiDnx), text(ifwi), text(osDnx), text(os), text(gpFlag), text(softFuse)}.join(
                    QLatin1Char(','))));
        return download();
    }

    void getLastError(DravikDownloaderError* error) override
    {
        record(QStringLiteral("getLastError"));
        QMutexLocker locker(&theScript().mutex);
        error->code = theScript().errorCode;
        // strncpy leaves the buffer unterminated when the text fills it, so the last byte is
        // always set to '\0', and longer texts are cut short.
        std::strncpy(error->text, theScript().errorText.c_str(), sizeof(error->text) - 1);
        error->text[sizeof(error->text) - 1] = '\0';
    }

    std::string getVersion() override
    {
        record(QStringLiteral("getVersion"));
        QMutexLocker locker(&theScript().mutex);
        return theScript().version;
    }

private:
    void record(const QString& call)
    {
        QMutexLocker locker(&theScript().mutex);
        theScript().calls << call;
    }

    // Runs one scripted download. The outcome and status lines are copied under the lock, and the
    // callback then runs without the lock held, so a callback that takes the script's mutex does
    // not block on it.
    bool download()
    {
        std::vector<std::string> lines;
        bool outcome = true;
        {
            QMutexLocker locker(&theScript().mutex);
            if (theScript().hangDownloads) {
                // The lock is dropped before the endless sleep, so the test can still read and
                // reset the script while this thread hangs.
                locker.unlock();
                for (;;)
                    std::this_thread::sleep_for(std::chrono::hours(1));
            }
            lines = theScript().statusLines;
            // Each object counts its own downloads. With downloads = {false}, an object's first
            // download fails and every later one succeeds.
            if (m_downloads < theScript().downloads.size())
                outcome = theScript().downloads[m_downloads];
        }
        ++m_downloads;
        for (const std::string& line : lines) {
            if (m_callback)
                m_callback(line.c_str(), m_clientData);
        }
        return outcome;
    }

    DravikStatusCallback m_callback = nullptr;
    void* m_clientData = nullptr;
    std::size_t m_downloads = 0;
};

} // namespace

extern "C" {

Q_DECL_EXPORT DravikDownloaderApi* dravikdldrapi_alloc()
{
    {
        QMutexLocker locker(&theScript().mutex);
        // The call is recorded before the refusal check, so a refused allocation still shows up as
        // "alloc".
        theScript().calls << QStringLiteral("alloc");
        if (theScript().refuseAllocation)
            return nullptr;
    }
    return new TestDownloader;
}

Q_DECL_EXPORT void dravikdldrapi_dealloc(DravikDownloaderApi* api)
{
    {
        QMutexLocker locker(&theScript().mutex);
        theScript().calls << QStringLiteral("dealloc");
    }
    // Every non-null pointer handed out by dravikdldrapi_alloc is a TestDownloader, so the cast
    // restores the type that was created.
    delete static_cast<TestDownloader*>(api);
}

Q_DECL_EXPORT TestDravikBackendScript* dravikTestBackend_script()
{
    return &theScript();
}
}
