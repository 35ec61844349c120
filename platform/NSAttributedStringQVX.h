#pragma once

#include <memory>
#include <string>
#include <vector>

struct NSRangeQVX {
  int location = 0;
  int length = 0;
};

NSRangeQVX NSMakeRangeQVX(int location, int length);

class NSFontQVX {
 public:
  explicit NSFontQVX(double size) : size_(size) {}
  double pointSize() const { return size_; }

  static double smallSystemFontSize();
  static std::shared_ptr<NSFontQVX> systemFontOfSize(double size);

 private:
  double size_;
};

// Text with attributes over ranges. Length counts UTF-16 units, as the desktop's strings do.
class NSAttributedStringQVX {
 public:
  struct Attribute {
    std::string name;
    std::shared_ptr<NSFontQVX> font;
    NSRangeQVX range;
  };

  virtual ~NSAttributedStringQVX() = default;

  static const std::string& NSFontAttributeName();

  // Fills the string with text; true when it holds the text.
  bool initWithString(const std::string& text);
  int Length() const { return length_; }
  const std::string& string() const { return text_; }
  const std::vector<Attribute>& Attributes() const { return attributes_; }

 protected:
  std::string text_;
  int length_ = 0;
  std::vector<Attribute> attributes_;
};

class NSMutableAttributedStringQVX : public NSAttributedStringQVX {
 public:
  void addAttribute(const std::string& name, std::shared_ptr<NSFontQVX> value, NSRangeQVX range);
};
