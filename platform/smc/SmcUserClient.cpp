#include "platform/smc/SmcUserClient.h"
