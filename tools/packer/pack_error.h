#pragma once
#include <stdexcept>
#include <string>

// A failure that ends the packer's command with a message for the user.
class PackError : public std::runtime_error {
 public:
  explicit PackError(const std::string& message) : std::runtime_error(message) {}
};
