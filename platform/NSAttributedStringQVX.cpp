/*
 * Holds attributed text as UTF-8 with its length from Text::LenUTF16. addAttribute records font
 * runs, each checked against that length.
 */
#include "platform/NSAttributedStringQVX.h"

#include "platform/RuntimeException.h"
#include "platform/Text.h"

NSRangeQVX NSMakeRangeQVX(int location, int length) {
  return NSRangeQVX{location, length};
}

double NSFontQVX::smallSystemFontSize() {
  return 11.0;
}
std::shared_ptr<NSFontQVX> NSFontQVX::systemFontOfSize(double size) {
  return std::make_shared<NSFontQVX>(size);
}

const std::string& NSAttributedStringQVX::NSFontAttributeName() {
  static const std::string name = "NSFont";
  return name;
}

bool NSAttributedStringQVX::initWithString(const std::string& text) {
  text_ = Text::DefineEncodingUTF8(text);
  length_ = Text::LenUTF16(text_);
  // Reinitialising drops the attributes added to the earlier text.
  attributes_.clear();
  return true;
}

void NSMutableAttributedStringQVX::addAttribute(const std::string& name,
                                                std::shared_ptr<NSFontQVX> value,
                                                NSRangeQVX range) {
  // A range may end exactly at length_: for a length of 5, {2,3} passes and {3,3} throws.
  if (range.location < 0 || range.length < 0 || range.location + range.length > length_) {
    throw NSExceptionQVX("attribute range out of bounds");
  }
  attributes_.push_back(Attribute{name, std::move(value), range});
}
