/*
 * The files load first, since the prompt needs their font and the star sizes their picture; the
 * first failure ends it.
 */
#include "frame/frame_assets.h"

#include "frame/prompt.h"
#include "platform/startup.h"

bool load_frame_assets(cFrameAssets &a) {
    if (!load_assets(a)) return false;
    a.prompt = make_prompt(a.font);
    if (!a.prompt || !a.starSizes.make(a.star) || !a.bursts.make()) {
        report_fault("not enough memory for the title's prompt, the stars and the touches' bursts");
        return false;
    }
    return true;
}
