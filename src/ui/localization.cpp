#include "ui/localization.h"

void localizeMessage(char*, int) {}
