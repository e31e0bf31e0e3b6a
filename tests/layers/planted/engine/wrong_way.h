// A planted wrong-way include: the check must catch it.
#pragma once

#include "base/text_helpers.h"
#include "ui/models/keypad_model.h"
