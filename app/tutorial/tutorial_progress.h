#pragma once

// The share of a tutorial's progress bar to fill on a step.
namespace TutorialProgress {

// 1.0 for a tutorial of one step or none; otherwise the steps up to and including `index`
// (brought into 0 … total − 1) over all steps: the first of four fills a quarter, the last all.
double ratio(int index, int total);

}  // namespace TutorialProgress
