// A digit generator that yields a given sequence, then repeats its last value.
#pragma once

#include <vector>

#include "ui/models/digit_generator.h"

namespace qvl::testing {

class SequenceGenerator : public DigitGenerator {
 public:
  explicit SequenceGenerator(std::vector<int> digits) : digits_(std::move(digits)) {}
  int NextDigit() override {
    const int digit = digits_[next_ < digits_.size() ? next_ : digits_.size() - 1];
    ++next_;
    return digit;
  }
  size_t draws() const { return next_; }

 private:
  std::vector<int> digits_;
  size_t next_ = 0;
};

}  // namespace qvl::testing
