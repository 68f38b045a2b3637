/*
 * Turns a device's current state, target state and platform into a RebootPlan. The constructor
 * picks the program from the current state, then chooseArguments picks its arguments from the
 * target. Any refusal along the way leaves the plan with no tool and no arguments.
 * isAutomaticRebootSupported stands apart and reads only the platform.
 */
#include "engine/RebootPlan.h"

#include "core/FlashTypes.h"

bool RebootPlan::isAutomaticRebootSupported(DevicePlatform platform)
{
    switch (platform) {
    case DevicePlatform::ZorvikSoc:
    case DevicePlatform::ZorvikWindows:
    case DevicePlatform::GenericWindows:
    case DevicePlatform::GenericAndroid:
    case DevicePlatform::Generic:
        return false;
    // Any platform not listed above counts as rebootable automatically.
    default:
        return true;
    }
}

RebootPlan::RebootPlan(const QString& serial, DeviceState current, DeviceState target, DevicePlatform platform)
{
    switch (current) {
    case DeviceState::MainOs:
    case DeviceState::RecoveryOs:
    case DeviceState::Cos:
    case DeviceState::Tos:
        m_tool = Tool::Adb;
        m_progressText = QStringLiteral("Reboot device %1 with ADB...").arg(serial);
        break;
    case DeviceState::ProvisioningOs:
        m_tool = Tool::Fastboot;
        m_progressText = QStringLiteral("Reboot device %1 with Fastboot...").arg(serial);
        break;
    // Other current states are refused here, before arguments are chosen, so such a plan also has
    // no progress text.
    default:
        m_refusal = QStringLiteral("Don't know how to reboot device %1, state is '%2'")
                        .arg(serial, FlashTypes::getStateName(current));
        return;
    }
    // chooseArguments reads m_tool, so the tool must be set before it runs.
    chooseArguments(serial, current, target, platform);
    // A refused target leaves the progress text set and resets only the tool and arguments, so
    // refusal() is what tells a refused plan apart.
    if (!m_refusal.isEmpty()) {
        m_tool = Tool::None;
        m_arguments.clear();
    }
}

void RebootPlan::chooseArguments(const QString& serial, DeviceState current, DeviceState target,
                                 DevicePlatform platform)
{
    const QString reboot = QStringLiteral("reboot");
    const QString currentName = FlashTypes::getStateName(current);
    // "tos" reaches DnX firmware only.
    const bool fromTos = current == DeviceState::Tos;
    switch (target) {
    // From every state the constructor accepts, Tos included, a bare "reboot" reaches DnX
    // firmware.
    case DeviceState::DnxFirmware:
        m_arguments = QStringList{reboot};
        return;
    case DeviceState::DnxOs:
        // Fastboot needs the oem prefix: from Provisioning OS the command is "fastboot oem reboot
        // dnx", while adb gets "adb reboot dnx".
        if (fromTos)
            m_refusal =
                QStringLiteral("Don't know how to reboot device %1 to DnS OS from '%2'").arg(serial, currentName);
        else if (m_tool == Tool::Fastboot)
            m_arguments = QStringList{QStringLiteral("oem"), reboot, QStringLiteral("dnx")};
        else
            m_arguments = QStringList{reboot, QStringLiteral("dnx")};
        return;
    case DeviceState::ProvisioningOs:
        if (fromTos) {
            m_refusal = QStringLiteral("Don't know how to reboot device %1 to Provisioning OS from '%2'")
                            .arg(serial, currentName);
            return;
        }
        m_arguments = QStringList{reboot};
        // The mode word depends on the platform: a SamsungAndroid device in Main OS gets "adb
        // reboot downloader"; platforms not named here get a bare "reboot".
        if (platform == DevicePlatform::ZorvikAndroid)
            m_arguments << QStringLiteral("bootloader");
        else if (platform == DevicePlatform::SamsungAndroid)
            m_arguments << QStringLiteral("downloader");
        return;
    case DeviceState::MainOs:
        if (fromTos)
            m_refusal =
                QStringLiteral("Don't know how to reboot device %1 to Main OS from '%2'").arg(serial, currentName);
        else
            m_arguments = QStringList{reboot};
        return;
    // Any other target is refused with the target's name rather than the current state's.
    default:
        m_refusal =
            QStringLiteral("Don't know how to reboot device %1 to '%2'").arg(serial, FlashTypes::getStateName(target));
        return;
    }
}
