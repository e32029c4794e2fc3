#pragma once

// The campus and building tables of the location mapper, as data: 5 campus rows and 18
// building rows, in table order. Every building row belongs to the first campus; wing codes
// (A, B) name the same building as the plain code.
//
// The university's own names are supplied with its data; until then these rows keep the
// table's form, order and size with stand-in names.
inline constexpr char kLocationMapJson[] = R"json(
{
  "campuses": [
    {"name": "松涛", "aliases": ["松涛"]},
    {"name": "云栖", "aliases": ["云栖"]},
    {"name": "枫林", "aliases": ["枫林"]},
    {"name": "镜湖", "aliases": ["镜湖"]},
    {"name": "临江", "aliases": ["临江"]}
  ],
  "buildings": [
    {"campus": "松涛", "aliases": ["南7"], "fullName": "南七教学楼"},
    {"campus": "松涛", "aliases": ["南7A"], "fullName": "南七教学楼"},
    {"campus": "松涛", "aliases": ["东1"], "fullName": "东一教学楼"},
    {"campus": "松涛", "aliases": ["东1A"], "fullName": "东一教学楼"},
    {"campus": "松涛", "aliases": ["东1B"], "fullName": "东一教学楼"},
    {"campus": "松涛", "aliases": ["东2"], "fullName": "东二教学楼"},
    {"campus": "松涛", "aliases": ["东3"], "fullName": "东三教学楼"},
    {"campus": "松涛", "aliases": ["西1"], "fullName": "西一教学楼"},
    {"campus": "松涛", "aliases": ["西1A"], "fullName": "西一教学楼"},
    {"campus": "松涛", "aliases": ["西2"], "fullName": "西二教学楼"},
    {"campus": "松涛", "aliases": ["西3"], "fullName": "西三教学楼"},
    {"campus": "松涛", "aliases": ["西3B"], "fullName": "西三教学楼"},
    {"campus": "松涛", "aliases": ["北1"], "fullName": "北一教学楼"},
    {"campus": "松涛", "aliases": ["北2"], "fullName": "北二教学楼"},
    {"campus": "松涛", "aliases": ["北2A"], "fullName": "北二教学楼"},
    {"campus": "松涛", "aliases": ["北2B"], "fullName": "北二教学楼"},
    {"campus": "松涛", "aliases": ["北4"], "fullName": "北四教学楼"},
    {"campus": "松涛", "aliases": ["思源"], "fullName": "思源楼"}
  ]
}
)json";
