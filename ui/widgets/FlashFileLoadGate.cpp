/*
 * Wraps a FlashFileLoader behind one flag, m_loading. begin sets the flag, names the step and
 * shows the indicator. load hands the path to the loader. When the loader reports back, onLoaded
 * ends the load and then forwards its result. end, called directly or from onLoaded, hides the
 * indicator and clears the flag. loadingChanged reports each change of the flag.
 */
#include "ui/widgets/FlashFileLoadGate.h"

#include "loader/FlashFileManager.h"
#include "platform/log/LoggedObject.h"

#include <QLabel>
#include <QWidget>

FlashFileLoadGate::FlashFileLoadGate(const LoggedObject& tab, QWidget* indicator, QLabel* step,
                                     FlashFileLoader::Inspection inspect)
    : m_tab(tab)
    , m_indicator(indicator)
    , m_step(step)
    , m_loader(std::make_unique<FlashFileLoader>(std::move(inspect)))
{
    m_indicator->hide();
    connect(m_loader.get(), &FlashFileLoader::loaded, this, &FlashFileLoadGate::onLoaded);
}

FlashFileLoadGate::~FlashFileLoadGate() = default;

bool FlashFileLoadGate::admitsLoad() const
{
    // The warning is logged on every refused call, once per turned-away load.
    if (m_loading)
        m_tab.logMessage(Logger::WARNING, QStringLiteral("Another file is already loading. Ignore this new load"));
    return !m_loading;
}

bool FlashFileLoadGate::begin()
{
    if (!admitsLoad())
        return false;
    m_loading = true;
    showStep(tr("Loading"));
    m_indicator->show();
    emit loadingChanged(true);
    return true;
}

void FlashFileLoadGate::showStep(const QString& step)
{
    m_step->setText(step);
}

void FlashFileLoadGate::load(const QString& path, bool checkConfigurations)
{
    // Resets the step text, replacing whatever showStep named before, such as an unzipping step.
    showStep(tr("Loading"));
    // The flag is not checked here; callers go through begin first.
    m_loader->load(path, checkConfigurations);
}

void FlashFileLoadGate::end()
{
    m_indicator->hide();
    // The flag clears before the signal, so slots on loadingChanged(false) already find isLoading
    // false.
    m_loading = false;
    emit loadingChanged(false);
}

bool FlashFileLoadGate::isLoading() const
{
    return m_loading;
}

void FlashFileLoadGate::onLoaded(const QString& path, const QSharedPointer<FlashFileManager>& flashFile,
                                 const QString& inspected)
{
    // Ended first: whoever waits for `loaded` finds the tab ready for the next load.
    end();
    emit loaded(path, flashFile, inspected);
}
