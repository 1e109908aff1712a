#include "tools/production/production.hpp"
