// The joined command table of every area; see dispatcher.hpp.
