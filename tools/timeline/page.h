// page.h -- a run as one self-contained HTML page.
#pragma once

#include <string>

#include "tools/timeline/model.h"

namespace timeline {

// Page() is the page that shows timeline: the data, the style and the
// script that draws it, all inline; it fetches nothing. title heads it.
std::string Page(const Timeline &timeline, const std::string &title);

// PageData() is the timeline as the JSON object the page's script draws,
// the one Page embeds.
std::string PageData(const Timeline &timeline);

} // namespace timeline
