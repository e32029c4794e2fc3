import QtQuick
import Miravet

// The header of a grouped list section, indented 16 px.
SectionHeaderFooterText {
    leftPadding: 16
}
