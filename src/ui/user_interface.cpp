/*
 * Holds the installed front end; installing null restores the quiet one.
 */
#include "ui/user_interface.h"

namespace {
QuietInterface quietInterface;
UserInterface* current = &quietInterface;
}  // namespace

UserInterface& userInterface() { return *current; }
void setUserInterface(UserInterface* ui) { current = ui ? ui : &quietInterface; }
