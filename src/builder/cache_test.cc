#include "builder/cache.h"

#include <gtest/gtest.h>
