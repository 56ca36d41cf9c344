// The factory patches by family, "Init" first: arrows step through the families and through the
// patches of one; each step loads the patch it lands on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Cairo.hpp"
#include "ui/editor_layout.h"

namespace vorn::ui {

// Program numbers as the plugin counts them: 0 the machine's defaults, k the factory patch k-1.
struct BrowserFamily {
  std::string name;
  std::vector<std::uint32_t> programs;
};

// "Init" (program 0), then every family of the library with its patches in library order.
std::vector<BrowserFamily> browserFamilies();
// The program's name ("Init" or the patch's).
std::string programName(std::uint32_t program);

class PatchBrowser : public DGL_NAMESPACE::CairoSubWidget {
 public:
  static constexpr int width = browserWidth;
  static constexpr int height = browserHeight;

  PatchBrowser(DGL_NAMESPACE::Widget* parent, std::function<void(std::uint32_t)> load);

  std::uint32_t program() const noexcept;

 protected:
  void onCairoDisplay(const DGL_NAMESPACE::CairoGraphicsContext& context) override;
  bool onMouse(const MouseEvent& event) override;
  bool onScroll(const ScrollEvent& event) override;

 private:
  void stepFamily(int by);
  void stepPatch(int by);
  void drawLine(cairo_t* cr, double y, const std::string& text) const;

  std::vector<BrowserFamily> families_;
  std::size_t family_ = 0, patch_ = 0;
  std::function<void(std::uint32_t)> load_;
};

}  // namespace vorn::ui
