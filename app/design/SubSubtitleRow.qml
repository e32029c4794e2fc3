import QtQuick
import Miravet

// A smaller section title: bold 18 px, with the given horizontal inset on both sides (callers
// use 2 or 24) and the trailing view only when given.
SubtitleRow {
    titleSize: 18
}
