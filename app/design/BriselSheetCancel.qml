import QtQuick
import Miravet

// The closing pill of a sheet, drawn exactly as a secondary one.
BriselSheetSecondary {
    label: "取消"
}
