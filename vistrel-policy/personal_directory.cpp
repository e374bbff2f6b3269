#include "personal_directory.hpp"
