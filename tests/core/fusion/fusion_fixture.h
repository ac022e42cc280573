#pragma once
// The fusion tests build their recordings from channels.
#include "support/channels.h"
