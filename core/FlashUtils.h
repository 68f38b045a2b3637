#pragma once

#include "platform/device/DeviceTypes.h"

#include <QString>
#include <QStringList>

class ChildProcess;
class Device;
class ProgramStopper;

// Runs the configured adb and fastboot programs, plainly or addressed to one device, through
// Utils::executeCmd (same arguments, same result: the exit code, -1 when nothing ran to completion).
// No state; callable from any thread. The probe forms are the device library's callbacks: for a
// probe that the library may stop (a ProbeTarget), the stop ends the program.
class FlashUtils
{
public:
    FlashUtils() = delete;

    // fastboot, preceded by "-i <vendor id>" when the user forces the vendor id.
    static int executeFastbootCmd(const QStringList& arguments, int timeoutMs, bool verbose, bool* success,
                                  QString& output, ChildProcess* process = nullptr, ProgramStopper* stopper = nullptr);
    // Addressed to `device` ("-s <serial>" on USB, "-s tcp:<address>" on Ethernet). The device must
    // be in pos or tos, named by a serial and a connection, and not taken by another instance
    // (DeviceClaim::isTakenElsewhere): otherwise -1 and nothing runs. A null device runs plain fastboot.
    static int executeFastbootCmd(const Device* device, const QStringList& arguments, int timeoutMs, bool verbose,
                                  bool* success, QString& output, ChildProcess* process = nullptr,
                                  ProgramStopper* stopper = nullptr);
    // Probe form handed to the device library's fastboot filter.
    static int executeFastbootCmd(const Device* device, const QStringList& arguments, int timeoutMs, QString& output);

    // The states in which a device takes adb commands (mos, cos).
    static bool isAdbState(DeviceState state);
    static int executeAdbCmd(const QStringList& arguments, int timeoutMs, bool verbose, bool* success, QString& output,
                             ChildProcess* process = nullptr, ProgramStopper* stopper = nullptr);
    // Addressed to `device` ("-s <serial>", a network address gets the port 5555 when it has none).
    // The device must be in mos or cos, named by a serial, and not taken by another instance:
    // otherwise -1 and nothing runs. A null device runs plain adb.
    static int executeAdbCmd(const Device* device, const QStringList& arguments, int timeoutMs, bool verbose,
                             bool* success, QString& output, ChildProcess* process = nullptr,
                             ProgramStopper* stopper = nullptr);
    // Probe form handed to the device library's adb filter.
    static int executeAdbCmd(const Device* device, const QStringList& arguments, int timeoutMs, QString& output);
};
