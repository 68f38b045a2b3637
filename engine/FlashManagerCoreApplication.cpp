/*
 * Application object for runs without a GUI; it adds nothing to QCoreApplication.
 */
#include "engine/FlashManagerCoreApplication.h"

FlashManagerCoreApplication::FlashManagerCoreApplication(int& argc, char** argv)
    : QCoreApplication(argc, argv)
{ }
