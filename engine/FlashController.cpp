/*
 * Gives the abstract controller its log name; the destructor adds nothing.
 */
#include "engine/FlashController.h"

FlashController::FlashController()
    : LoggedObject(QStringLiteral("Flash Controller"))
{ }

FlashController::~FlashController() = default;
