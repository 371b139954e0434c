// libFuzzer target: arbitrary bytes as control file text, loaded in one of
// the three parse modes (chosen by the input's length), written back out as
// the save does, and that text loaded again.
#include "FuzzSupport.h"

#include "Utils/TuningControl.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static constexpr int kModes[] = {TuningControl::kSkipCommented, TuningControl::kLoadCommentedLive,
                                     TuningControl::kKeepCommented};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    TuningControl control;
    control.LoadControlText(text, kModes[size % 3]);
    const std::string written = control.WriteControlText();
    TuningControl again;
    again.LoadControlText(written, TuningControl::kKeepCommented);
    Fuzz::Consume(written.size() + again.WriteControlText().size());
    return 0;
}
