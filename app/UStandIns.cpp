#include "app/UStandIns.h"
