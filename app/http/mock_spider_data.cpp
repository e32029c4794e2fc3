#include "http/mock_spider_data.h"

// Spring term 2024 calendar (day tables, holidays, exchanged days) under the term name the demo
// has always shown. Texts are split into pieces below 8000 bytes so that every compiler takes
// them.

namespace MockSpiderData {

// The stored form of one semester.
const char* demoSemesterJson()
{
    return
R"json({
 "name": "2024-2025春夏",
 "courses": {
  "(2024-2025-2)-211G0280-0099160-1": {
   "id": "(2024-2025-2)-211G0280-0099160-1",
   "name": "C程序设计基础",
   "confirmed": true,
   "credit": 3.0,
   "grade": {
    "id": "(2024-2025-2)-211G0280-0099160-1",
    "name": "C程序设计基础",
    "credit": 3.0,
    "original": "95",
    "fivePoint": 5.0,
    "fourPoint": 4.3,
    "fourPointLegacy": 4.0,
    "hundredPoint": 95,
    "gpaIncluded": true,
    "creditIncluded": true
   },
   "teacher": "示例教师甲",
   "sessions": [
    {
     "id": "(2024-2025-2)-211G0280-0099160-1",
     "name": "C程序设计基础",
     "teacher": "示例教师甲",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": false,
     "day": 4,
     "time": [
      2,
      3
     ],
     "location": "东一教-101",
     "grsClass": null
    },
    {
     "id": "(2024-2025-2)-211G0280-0099160-1",
     "name": "C程序设计基础",
     "teacher": "示例教师甲",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": true,
     "oddWeek": false,
     "evenWeek": true,
     "day": 4,
     "time": [
      1,
      2,
      3
     ],
     "location": "东一教-101",
     "grsClass": null
    }
   ],
   "exams": [
    {
     "id": "(2024-2025-2)-211G0280-0099160-1",
     "name": "C程序设计基础",
     "type": 1,
     "time": [
      "2024-06-18T08:00:00.000",
      "2024-06-18T10:00:00.000"
     ],
     "location": "东一教-201",
     "seat": null
    }
   ]
  },
  "(2024-2025-2)-061B0020-0099101-1": {
   "id": "(2024-2025-2)-061B0020-0099101-1",
   "name": "线性代数",
   "confirmed": true,
   "credit": 3.5,
   "grade": {
    "id": "(2024-2025-2)-061B0020-0099101-1",
    "name": "线性代数",
    "credit": 3.5,
    "original": "92",
    "fivePoint": 4.8,
    "fourPoint": 4.2,
    "fourPointLegacy": 4.0,
    "hundredPoint": 92,
    "gpaIncluded": true,
    "creditIncluded": true
   },
   "teacher": "示例教师乙",
   "sessions": [
    {
     "id": "(2024-2025-2)-061B0020-0099101-1",
     "name": "线性代数",
     "teacher": "示例教师乙",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": true,
     "day": 1,
     "time": [
      1,
      2
     ],
     "location": "东二教-204",
     "grsClass": null
    },
    {
     "id": "(2024-2025-2)-061B0020-0099101-1",
     "name": "线性代数",
     "teacher": "示例教师乙",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": true,
     "day": 3,
     "time": [
      3,
      4,
      5
     ],
     "location": "东二教-204",
     "grsClass": null
    }
   ],
   "exams": [
    {
     "id": "(2024-2025-2)-061B0020-0099101-1",
     "name": "线性代数",
     "type": 1,
     "time": [
      "2024-06-19T10:30:00.000",
      "2024-06-19T12:30:00.000"
     ],
     "location": "东二教-101",
     "seat": "13"
    }
   ]
  },
  "(2024-2025-2)-821T0150-0099122-1": {
   "id": "(2024-2025-2)-821T0150-0099122-1",
   "name": "大学物理（甲）Ⅱ",
   "confirmed": true,
   "credit": 4.0,
   "grade": {
    "id": "(2024-2025-2)-821T0150-0099122-1",
    "name": "大学物理（甲）Ⅱ",
    "credit": 4.0,
    "original": "87",
    "fivePoint": 4.2,
    "fourPoint": 4.0,
    "fourPointLegacy": 4.0,
    "hundredPoint": 87,
    "gpaIncluded": true,
    "creditIncluded": true
   },
   "teacher": "示例教师丙",
   "sessions": [
    {
     "id": "(2024-2025-2)-821T0150-0099122-1",
     "name": "大学物理（甲）Ⅱ",
     "teacher": "示例教师丙",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": true,
     "day": 2,
     "time": [
      6,
      7
     ],
     "location": "西一教-310",
     "grsClass": null
    },
    {
     "id": "(2024-2025-2)-821T0150-0099122-1",
     "name": "大学物理（甲）Ⅱ",
     "teacher": "示例教师丙",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": true,
     "day": 5,
     "time": [
      1,
      2
     ],
     "location": "西一教-310",
     "grsClass": null
    }
   ],
   "exams": [
    {
     "id": "(2024-2025-2)-821T0150-0099122-1",
     "name": "大学物理（甲）Ⅱ",
     "type": 0,
     "time": [
      "2024-04-16T14:00:00.000",
      "2024-04-16T16:00:00.000"
     ],
     "location": "西一教-105",
     "seat": "16"
    },
    {
     "id": "(2024-2025-2)-821T0150-0099122-1",
     "name": "大学物理（甲）Ⅱ",
     "type": 1,
     "time": [
      "2024-06-20T14:00:00.000",
      "2024-06-20T16:00:00.000"
     ],
     "location": "东三教-303",
     "seat": "19"
    }
   ]
  },
  "(2024-2025-2)-761T0010-0099133-1": {
   "id": "(2024-2025-2)-761T0010-0099133-1",
   "name": "概率论与数理统计",
   "confirmed": true,
   "credit": 2.5,
   "grade": {
    "id": "(2024-2025-2)-761T0010-0099133-1",
    "name": "概率论与数理统计",
    "credit": 2.5,
    "original": "90",
    "fivePoint": 4.5,
    "fourPoint": 4.1,
    "fourPointLegacy": 4.0,
    "hundredPoint": 90,
    "gpaIncluded": true,
    "creditIncluded": true
   },
   "teacher": "示例教师丁",
   "sessions": [
    {
     "id": "(2024-2025-2)-761T0010-0099133-1",
     "name": "概率论与数理统计",
     "teacher": "示例教师丁",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": true,
     "day": 3,
     "time": [
      1,
      2
     ],
     "location": "紫金港东三-115",
     "grsClass": null
    }
   ],
   "exams": [
    {
     "id": "(2024-2025-2)-761T0010-0099133-1",
     "name": "概率论与数理统计",
     "type": 1,
     "time": [
      "2024-06-21T08:00:00.000",
      "2024-06-21T10:00:00.000"
     ],
     "location": "西二教-201",
     "seat": null
    }
   ]
  },
  "(2024-2025-2)-031E0020-0099145-1": {
   "id": "(2024-2025-2)-031E0020-0099145-1",
   "name": "中国近现代史纲要",
   "confirmed": true,
   "credit": 3.0,
   "grade": {
    "id": "(2024-2025-2)-031E0020-0099145-1",
    "name": "中国近现代史纲要",
    "credit": 3.0,
    "original": "85",
    "fivePoint": 3.9,
    "fourPoint": 3.9,
    "fourPointLegacy": 3.9,
    "hundredPoint": 85,
    "gpaIncluded": true,
    "creditIncluded": true
   },
   "teacher": "示例教师戊",
   "sessions": [
    {
     "id": "(2024-2025-2)-031E0020-0099145-1",
     "name": "中国近现代史纲要",
     "teacher": "示例教师戊",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": true,
     "day": 2,
     "time": [
      9,
      10
     ],
     "location": "紫金港西二-208",
     "grsClass": null
    }
   ],
   "exams": [
    {
     "id": "(2024-2025-2)-031E0020-0099145-1",
     "name": "中国近现代史纲要",
     "type": 1,
     "time": [
      "2024-06-22T10:30:00.000",
      "2024-06-22T12:30:00.000"
     ],
     "location": "东四教-110",
     "seat": "25"
    }
   ]
  },
  "(2024-2025-2)-051F0600-0099150-1": {
   "id": "(2024-2025-2)-051F0600-0099150-1",
   "name": "英语交流与写作",
   "confirmed": true,
   "credit": 2.0,
   "grade": {
    "id": "(2024-2025-2)-051F0600-0099150-1",
    "name": "英语交流与写作",
    "credit": 2.0,
    "original": "A",
    "fivePoint": 4.8,
    "fourPoint": 4.2,
    "fourPointLegacy": 4.0,
    "hundredPoint": 90,
    "gpaIncluded": true,
    "creditIncluded": true
   },
   "teacher": "示例教师己",
   "sessions": [
    {
     "id": "(2024-2025-2)-051F0600-0099150-1",
     "name": "英语交流与写作",
     "teacher": "示例教师己",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": false,
     "oddWeek": true,
     "evenWeek": true,
     "day": 5,
     "time": [
      3,
      4
     ],
     "location": "体育馆-1",
     "grsClass": null
)json"
R"json(    },
    {
     "id": "(2024-2025-2)-051F0600-0099150-1",
     "name": "英语交流与写作",
     "teacher": "示例教师己",
     "confirmed": true,
     "firstHalf": false,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": true,
     "day": 5,
     "time": [
      3,
      4
     ],
     "location": "体育馆-1",
     "grsClass": null
    }
   ],
   "exams": []
  },
  "(2024-2025-2)-401B0010-0099171-1": {
   "id": "(2024-2025-2)-401B0010-0099171-1",
   "name": "体育Ⅱ",
   "confirmed": true,
   "credit": 1.0,
   "grade": {
    "id": "(2024-2025-2)-401B0010-0099171-1",
    "name": "体育Ⅱ",
    "credit": 1.0,
    "original": "88",
    "fivePoint": 4.2,
    "fourPoint": 4.0,
    "fourPointLegacy": 4.0,
    "hundredPoint": 88,
    "gpaIncluded": true,
    "creditIncluded": true
   },
   "teacher": "示例教师庚",
   "sessions": [
    {
     "id": "(2024-2025-2)-401B0010-0099171-1",
     "name": "体育Ⅱ",
     "teacher": "示例教师庚",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": true,
     "day": 4,
     "time": [
      6,
      7
     ],
     "location": "东四教-402",
     "grsClass": null
    }
   ],
   "exams": []
  },
  "(2024-2025-2)-101G0030-0099189-1": {
   "id": "(2024-2025-2)-101G0030-0099189-1",
   "name": "工程图学",
   "confirmed": true,
   "credit": 2.5,
   "grade": {
    "id": "(2024-2025-2)-101G0030-0099189-1",
    "name": "工程图学",
    "credit": 2.5,
    "original": "93",
    "fivePoint": 4.8,
    "fourPoint": 4.2,
    "fourPointLegacy": 4.0,
    "hundredPoint": 93,
    "gpaIncluded": true,
    "creditIncluded": true
   },
   "teacher": "示例教师辛",
   "sessions": [
    {
     "id": "(2024-2025-2)-101G0030-0099189-1",
     "name": "工程图学",
     "teacher": "示例教师辛",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": false,
     "oddWeek": true,
     "evenWeek": true,
     "day": 1,
     "time": [
      6,
      7,
      8
     ],
     "location": "西三教-105",
     "grsClass": null
    }
   ],
   "exams": [
    {
     "id": "(2024-2025-2)-101G0030-0099189-1",
     "name": "工程图学",
     "type": 1,
     "time": [
      "2024-04-18T08:00:00.000",
      "2024-04-18T10:00:00.000"
     ],
     "location": "西三教-202",
     "seat": "28"
    }
   ]
  },
  "(2024-2025-2)-211C0030-0099192-1": {
   "id": "(2024-2025-2)-211C0030-0099192-1",
   "name": "数据结构基础",
   "confirmed": true,
   "credit": 2.5,
   "grade": {
    "id": "(2024-2025-2)-211C0030-0099192-1",
    "name": "数据结构基础",
    "credit": 2.5,
    "original": "96",
    "fivePoint": 5.0,
    "fourPoint": 4.3,
    "fourPointLegacy": 4.0,
    "hundredPoint": 96,
    "gpaIncluded": true,
    "creditIncluded": true
   },
   "teacher": "示例教师壬",
   "sessions": [
    {
     "id": "(2024-2025-2)-211C0030-0099192-1",
     "name": "数据结构基础",
     "teacher": "示例教师壬",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": true,
     "day": 2,
     "time": [
      3,
      4,
      5
     ],
     "location": "东一教-305",
     "grsClass": null
    },
    {
     "id": "(2024-2025-2)-211C0030-0099192-1",
     "name": "数据结构基础",
     "teacher": "示例教师壬",
     "confirmed": true,
     "firstHalf": false,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": false,
     "day": 5,
     "time": [
      6,
      7
     ],
     "location": "东一教-305",
     "grsClass": null
    }
   ],
   "exams": [
    {
     "id": "(2024-2025-2)-211C0030-0099192-1",
     "name": "数据结构基础",
     "type": 1,
     "time": [
      "2024-06-24T14:00:00.000",
      "2024-06-24T16:00:00.000"
     ],
     "location": "综合楼-302",
     "seat": "31"
    }
   ]
  },
  "(2024-2025-2)-PPAE0010-0099201-1": {
   "id": "(2024-2025-2)-PPAE0010-0099201-1",
   "name": "形势与政策Ⅱ",
   "confirmed": true,
   "credit": 1.0,
   "grade": {
    "id": "(2024-2025-2)-PPAE0010-0099201-1",
    "name": "形势与政策Ⅱ",
    "credit": 1.0,
    "original": "合格",
    "fivePoint": 0.0,
    "fourPoint": 0.0,
    "fourPointLegacy": 0.0,
    "hundredPoint": 75,
    "gpaIncluded": false,
    "creditIncluded": true
   },
   "teacher": "示例教师癸",
   "sessions": [
    {
     "id": "(2024-2025-2)-PPAE0010-0099201-1",
     "name": "形势与政策Ⅱ",
     "teacher": "示例教师癸",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": false,
     "oddWeek": true,
     "evenWeek": false,
     "day": 3,
     "time": [
      11,
      12
     ],
     "location": "综合楼-201",
     "grsClass": null
    }
   ],
   "exams": []
  },
  "(2024-2025-2)-371E0010-0099212-1": {
   "id": "(2024-2025-2)-371E0010-0099212-1",
   "name": "思想道德与法治",
   "confirmed": true,
   "credit": 3.0,
   "grade": null,
   "teacher": "示例教师子",
   "sessions": [
    {
     "id": "(2024-2025-2)-371E0010-0099212-1",
     "name": "思想道德与法治",
     "teacher": "示例教师子",
     "confirmed": true,
     "firstHalf": true,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": true,
     "day": 1,
     "time": [
      3,
      4,
      5
     ],
     "location": "西二教-118",
     "grsClass": null
    }
   ],
   "exams": [
    {
     "id": "(2024-2025-2)-371E0010-0099212-1",
     "name": "思想道德与法治",
     "type": 1,
     "time": [
      "2024-06-25T08:00:00.000",
      "2024-06-25T10:00:00.000"
     ],
     "location": "东一教-402",
     "seat": null
    }
   ]
  },
  "(2024-2025-2)-171E0020-0099230-1": {
   "id": "(2024-2025-2)-171E0020-0099230-1",
   "name": "军事理论",
   "confirmed": true,
   "credit": 2.0,
   "grade": null,
   "teacher": "示例教师丑",
   "sessions": [
    {
     "id": "(2024-2025-2)-171E0020-0099230-1",
     "name": "军事理论",
     "teacher": "示例教师丑",
     "confirmed": true,
     "firstHalf": false,
     "secondHalf": true,
     "oddWeek": true,
     "evenWeek": true,
     "day": 5,
     "time": [
      9,
      10
     ],
     "location": "东三教-409",
     "grsClass": null
    }
   ],
   "exams": []
  }
 },
 "exams": [
  {
   "id": "(2024-2025-2)-211G0280-0099160-1",
   "name": "C程序设计基础",
   "type": 1,
   "time": [
    "2024-06-18T08:00:00.000",
    "2024-06-18T10:00:00.000"
   ],
   "location": "东一教-201",
   "seat": null
  },
  {
   "id": "(2024-2025-2)-061B0020-0099101-1",
   "name": "线性代数",
   "type": 1,
   "time": [
    "2024-06-19T10:30:00.000",
    "2024-06-19T12:30:00.000"
   ],
   "location": "东二教-101",
   "seat": "13"
  },
  {
   "id": "(2024-2025-2)-821T0150-0099122-1",
   "name": "大学物理（甲）Ⅱ",
   "type": 0,
   "time": [
    "2024-04-16T14:00:00.000",
    "2024-04-16T16:00:00.000"
   ],
   "location": "西一教-105",
   "seat": "16"
  },
  {
   "id": "(2024-2025-2)-821T0150-0099122-1",
   "name": "大学物理（甲）Ⅱ",
   "type": 1,
   "time": [
    "2024-06-20T14:00:00.000",
    "2024-06-20T16:00:00.000"
   ],
   "location": "东三教-303",
   "seat": "19"
  },
  {
   "id": "(2024-2025-2)-761T0010-0099133-1",
   "name": "概率论与数理统计",
   "type": 1,
   "time": [
    "2024-06-21T08:00:00.000",
    "2024-06-21T10:00:00.000"
   ],
   "location": "西二教-201",
   "seat": null
  },
  {
   "id": "(2024-2025-2)-031E0020-0099145-1",
   "name": "中国近现代史纲要",
   "type": 1,
   "time": [
    "2024-06-22T10:30:00.000",
    "2024-06-22T12:30:00.000"
   ],
   "location": "东四教-110",
   "seat": "25"
  },
  {
   "id": "(2024-2025-2)-101G0030-0099189-1",
   "name": "工程图学",
   "type": 1,
   "time": [
    "2024-04-18T08:00:00.000",
    "2024-04-18T10:00:00.000"
   ],
   "location": "西三教-202",
   "seat": "28"
  },
  {
   "id": "(2024-2025-2)-211C0030-0099192-1",
   "name": "数据结构基础",
   "type": 1,
   "time": [
)json"
R"json(    "2024-06-24T14:00:00.000",
    "2024-06-24T16:00:00.000"
   ],
   "location": "综合楼-302",
   "seat": "31"
  },
  {
   "id": "(2024-2025-2)-371E0010-0099212-1",
   "name": "思想道德与法治",
   "type": 1,
   "time": [
    "2024-06-25T08:00:00.000",
    "2024-06-25T10:00:00.000"
   ],
   "location": "东一教-402",
   "seat": null
  }
 ],
 "sessions": [
  {
   "id": "(2024-2025-2)-211G0280-0099160-1",
   "name": "C程序设计基础",
   "teacher": "示例教师甲",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": false,
   "day": 4,
   "time": [
    2,
    3
   ],
   "location": "东一教-101",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-211G0280-0099160-1",
   "name": "C程序设计基础",
   "teacher": "示例教师甲",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": true,
   "oddWeek": false,
   "evenWeek": true,
   "day": 4,
   "time": [
    1,
    2,
    3
   ],
   "location": "东一教-101",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-061B0020-0099101-1",
   "name": "线性代数",
   "teacher": "示例教师乙",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": true,
   "day": 1,
   "time": [
    1,
    2
   ],
   "location": "东二教-204",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-061B0020-0099101-1",
   "name": "线性代数",
   "teacher": "示例教师乙",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": true,
   "day": 3,
   "time": [
    3,
    4,
    5
   ],
   "location": "东二教-204",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-821T0150-0099122-1",
   "name": "大学物理（甲）Ⅱ",
   "teacher": "示例教师丙",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": true,
   "day": 2,
   "time": [
    6,
    7
   ],
   "location": "西一教-310",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-821T0150-0099122-1",
   "name": "大学物理（甲）Ⅱ",
   "teacher": "示例教师丙",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": true,
   "day": 5,
   "time": [
    1,
    2
   ],
   "location": "西一教-310",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-761T0010-0099133-1",
   "name": "概率论与数理统计",
   "teacher": "示例教师丁",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": true,
   "day": 3,
   "time": [
    1,
    2
   ],
   "location": "紫金港东三-115",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-031E0020-0099145-1",
   "name": "中国近现代史纲要",
   "teacher": "示例教师戊",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": true,
   "day": 2,
   "time": [
    9,
    10
   ],
   "location": "紫金港西二-208",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-051F0600-0099150-1",
   "name": "英语交流与写作",
   "teacher": "示例教师己",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": false,
   "oddWeek": true,
   "evenWeek": true,
   "day": 5,
   "time": [
    3,
    4
   ],
   "location": "体育馆-1",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-051F0600-0099150-1",
   "name": "英语交流与写作",
   "teacher": "示例教师己",
   "confirmed": true,
   "firstHalf": false,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": true,
   "day": 5,
   "time": [
    3,
    4
   ],
   "location": "体育馆-1",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-401B0010-0099171-1",
   "name": "体育Ⅱ",
   "teacher": "示例教师庚",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": true,
   "day": 4,
   "time": [
    6,
    7
   ],
   "location": "东四教-402",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-101G0030-0099189-1",
   "name": "工程图学",
   "teacher": "示例教师辛",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": false,
   "oddWeek": true,
   "evenWeek": true,
   "day": 1,
   "time": [
    6,
    7,
    8
   ],
   "location": "西三教-105",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-211C0030-0099192-1",
   "name": "数据结构基础",
   "teacher": "示例教师壬",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": true,
   "day": 2,
   "time": [
    3,
    4,
    5
   ],
   "location": "东一教-305",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-211C0030-0099192-1",
   "name": "数据结构基础",
   "teacher": "示例教师壬",
   "confirmed": true,
   "firstHalf": false,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": false,
   "day": 5,
   "time": [
    6,
    7
   ],
   "location": "东一教-305",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-PPAE0010-0099201-1",
   "name": "形势与政策Ⅱ",
   "teacher": "示例教师癸",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": false,
   "oddWeek": true,
   "evenWeek": false,
   "day": 3,
   "time": [
    11,
    12
   ],
   "location": "综合楼-201",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-371E0010-0099212-1",
   "name": "思想道德与法治",
   "teacher": "示例教师子",
   "confirmed": true,
   "firstHalf": true,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": true,
   "day": 1,
   "time": [
    3,
    4,
    5
   ],
   "location": "西二教-118",
   "grsClass": null
  },
  {
   "id": "(2024-2025-2)-171E0020-0099230-1",
   "name": "军事理论",
   "teacher": "示例教师丑",
   "confirmed": true,
   "firstHalf": false,
   "secondHalf": true,
   "oddWeek": true,
   "evenWeek": true,
   "day": 5,
   "time": [
    9,
    10
   ],
   "location": "东三教-409",
   "grsClass": null
  }
 ],
 "grades": [
  {
   "id": "(2024-2025-2)-211G0280-0099160-1",
   "name": "C程序设计基础",
   "credit": 3.0,
   "original": "95",
   "fivePoint": 5.0,
   "fourPoint": 4.3,
   "fourPointLegacy": 4.0,
   "hundredPoint": 95,
   "gpaIncluded": true,
   "creditIncluded": true
  },
  {
   "id": "(2024-2025-2)-061B0020-0099101-1",
   "name": "线性代数",
   "credit": 3.5,
   "original": "92",
   "fivePoint": 4.8,
   "fourPoint": 4.2,
   "fourPointLegacy": 4.0,
   "hundredPoint": 92,
   "gpaIncluded": true,
   "creditIncluded": true
  },
  {
   "id": "(2024-2025-2)-821T0150-0099122-1",
   "name": "大学物理（甲）Ⅱ",
   "credit": 4.0,
   "original": "87",
   "fivePoint": 4.2,
   "fourPoint": 4.0,
   "fourPointLegacy": 4.0,
   "hundredPoint": 87,
   "gpaIncluded": true,
   "creditIncluded": true
  },
  {
   "id": "(2024-2025-2)-761T0010-0099133-1",
   "name": "概率论与数理统计",
   "credit": 2.5,
   "original": "90",
   "fivePoint": 4.5,
   "fourPoint": 4.1,
   "fourPointLegacy": 4.0,
   "hundredPoint": 90,
   "gpaIncluded": true,
   "creditIncluded": true
  },
  {
   "id": "(2024-2025-2)-031E0020-0099145-1",
   "name": "中国近现代史纲要",
   "credit": 3.0,
   "original": "85",
   "fivePoint": 3.9,
   "fourPoint": 3.9,
   "fourPointLegacy": 3.9,
   "hundredPoint": 85,
   "gpaIncluded": true,
   "creditIncluded": true
  },
  {
   "id": "(2024-2025-2)-051F0600-0099150-1",
   "name": "英语交流与写作",
   "credit": 2.0,
   "original": "A",
   "fivePoint": 4.8,
   "fourPoint": 4.2,
   "fourPointLegacy": 4.0,
   "hundredPoint": 90,
   "gpaIncluded": true,
   "creditIncluded": true
  },
  {
   "id": "(2024-2025-2)-401B0010-0099171-1",
   "name": "体育Ⅱ",
   "credit": 1.0,
   "original": "88",
   "fivePoint": 4.2,
   "fourPoint": 4.0,
   "fourPointLegacy": 4.0,
   "hundredPoint": 88,
   "gpaIncluded": true,
   "creditIncluded": true
  },
  {
   "id": "(2024-2025-2)-101G0030-0099189-1",
   "name": "工程图学",
   "credit": 2.5,
   "original": "93",
   "fivePoint": 4.8,
)json"
R"json(   "fourPoint": 4.2,
   "fourPointLegacy": 4.0,
   "hundredPoint": 93,
   "gpaIncluded": true,
   "creditIncluded": true
  },
  {
   "id": "(2024-2025-2)-211C0030-0099192-1",
   "name": "数据结构基础",
   "credit": 2.5,
   "original": "96",
   "fivePoint": 5.0,
   "fourPoint": 4.3,
   "fourPointLegacy": 4.0,
   "hundredPoint": 96,
   "gpaIncluded": true,
   "creditIncluded": true
  },
  {
   "id": "(2024-2025-2)-PPAE0010-0099201-1",
   "name": "形势与政策Ⅱ",
   "credit": 1.0,
   "original": "合格",
   "fivePoint": 0.0,
   "fourPoint": 0.0,
   "fourPointLegacy": 0.0,
   "hundredPoint": 75,
   "gpaIncluded": false,
   "creditIncluded": true
  }
 ],
 "gpa": [
  4.472222222222222,
  4.1000000000000005,
  3.9666666666666663,
  89.72222222222223
 ],
 "credits": 27.0,
 "sessionToTime": [
  [
   0,
   0
  ],
  [
   480,
   525
  ],
  [
   530,
   575
  ],
  [
   600,
   645
  ],
  [
   650,
   695
  ],
  [
   700,
   745
  ],
  [
   805,
   850
  ],
  [
   855,
   900
  ],
  [
   905,
   950
  ],
  [
   975,
   1020
  ],
  [
   1025,
   1070
  ],
  [
   1130,
   1175
  ],
  [
   1180,
   1225
  ],
  [
   1230,
   1275
  ],
  [
   1280,
   1325
  ]
 ],
 "dayOfWeekToDays": [
  [
   [
    [],
    [
     "2024-02-26T00:00:00.000",
     "2024-03-11T00:00:00.000",
     "2024-03-25T00:00:00.000",
     "2024-04-08T00:00:00.000"
    ],
    [
     "2024-02-27T00:00:00.000",
     "2024-03-12T00:00:00.000",
     "2024-03-26T00:00:00.000",
     "2024-04-09T00:00:00.000"
    ],
    [
     "2024-02-28T00:00:00.000",
     "2024-03-13T00:00:00.000",
     "2024-03-27T00:00:00.000",
     "2024-04-10T00:00:00.000"
    ],
    [
     "2024-02-29T00:00:00.000",
     "2024-03-14T00:00:00.000",
     "2024-03-28T00:00:00.000",
     "2024-04-11T00:00:00.000"
    ],
    [
     "2024-03-01T00:00:00.000",
     "2024-03-15T00:00:00.000",
     "2024-03-29T00:00:00.000",
     "2024-04-12T00:00:00.000"
    ],
    [
     "2024-03-02T00:00:00.000",
     "2024-03-16T00:00:00.000",
     "2024-03-30T00:00:00.000",
     "2024-04-13T00:00:00.000"
    ],
    [
     "2024-03-03T00:00:00.000",
     "2024-03-17T00:00:00.000",
     "2024-03-31T00:00:00.000",
     "2024-04-14T00:00:00.000"
    ]
   ],
   [
    [],
    [
     "2024-03-04T00:00:00.000",
     "2024-03-18T00:00:00.000",
     "2024-04-01T00:00:00.000",
     "2024-04-15T00:00:00.000"
    ],
    [
     "2024-03-05T00:00:00.000",
     "2024-03-19T00:00:00.000",
     "2024-04-02T00:00:00.000",
     "2024-04-16T00:00:00.000"
    ],
    [
     "2024-03-06T00:00:00.000",
     "2024-03-20T00:00:00.000",
     "2024-04-03T00:00:00.000",
     "2024-04-17T00:00:00.000"
    ],
    [
     "2024-03-07T00:00:00.000",
     "2024-03-21T00:00:00.000",
     "2024-04-04T00:00:00.000",
     "2024-04-18T00:00:00.000"
    ],
    [
     "2024-03-08T00:00:00.000",
     "2024-03-22T00:00:00.000",
     "2024-04-05T00:00:00.000",
     "2024-04-19T00:00:00.000"
    ],
    [
     "2024-03-09T00:00:00.000",
     "2024-03-23T00:00:00.000",
     "2024-04-06T00:00:00.000",
     "2024-04-20T00:00:00.000"
    ],
    [
     "2024-03-10T00:00:00.000",
     "2024-03-24T00:00:00.000",
     "2024-04-07T00:00:00.000",
     "2024-04-21T00:00:00.000"
    ]
   ]
  ],
  [
   [
    [],
    [
     "2024-04-22T00:00:00.000",
     "2024-05-06T00:00:00.000",
     "2024-05-20T00:00:00.000",
     "2024-06-03T00:00:00.000"
    ],
    [
     "2024-04-23T00:00:00.000",
     "2024-05-07T00:00:00.000",
     "2024-05-21T00:00:00.000",
     "2024-06-04T00:00:00.000"
    ],
    [
     "2024-04-24T00:00:00.000",
     "2024-05-08T00:00:00.000",
     "2024-05-22T00:00:00.000",
     "2024-06-05T00:00:00.000"
    ],
    [
     "2024-04-25T00:00:00.000",
     "2024-05-09T00:00:00.000",
     "2024-05-23T00:00:00.000",
     "2024-06-06T00:00:00.000"
    ],
    [
     "2024-04-26T00:00:00.000",
     "2024-05-10T00:00:00.000",
     "2024-05-24T00:00:00.000",
     "2024-06-07T00:00:00.000"
    ],
    [
     "2024-04-27T00:00:00.000",
     "2024-05-11T00:00:00.000",
     "2024-05-25T00:00:00.000",
     "2024-06-08T00:00:00.000"
    ],
    [
     "2024-04-28T00:00:00.000",
     "2024-05-12T00:00:00.000",
     "2024-05-26T00:00:00.000",
     "2024-06-09T00:00:00.000"
    ]
   ],
   [
    [],
    [
     "2024-04-29T00:00:00.000",
     "2024-05-13T00:00:00.000",
     "2024-05-27T00:00:00.000",
     "2024-06-10T00:00:00.000"
    ],
    [
     "2024-04-30T00:00:00.000",
     "2024-05-14T00:00:00.000",
     "2024-05-28T00:00:00.000",
     "2024-06-11T00:00:00.000"
    ],
    [
     "2024-05-01T00:00:00.000",
     "2024-05-15T00:00:00.000",
     "2024-05-29T00:00:00.000",
     "2024-06-12T00:00:00.000"
    ],
    [
     "2024-05-02T00:00:00.000",
     "2024-05-16T00:00:00.000",
     "2024-05-30T00:00:00.000",
     "2024-06-13T00:00:00.000"
    ],
    [
     "2024-05-03T00:00:00.000",
     "2024-05-17T00:00:00.000",
     "2024-05-31T00:00:00.000",
     "2024-06-14T00:00:00.000"
    ],
    [
     "2024-05-04T00:00:00.000",
     "2024-05-18T00:00:00.000",
     "2024-06-01T00:00:00.000",
     "2024-06-15T00:00:00.000"
    ],
    [
     "2024-05-05T00:00:00.000",
     "2024-05-19T00:00:00.000",
     "2024-06-02T00:00:00.000",
     "2024-06-16T00:00:00.000"
    ]
   ]
  ]
 ],
 "holidays": {
  "2024-04-04T00:00:00.000": "清明节",
  "2024-05-01T00:00:00.000": "劳动节",
  "2024-06-10T00:00:00.000": "端午节"
 },
 "exchanges": {
  "2024-04-05T00:00:00.000": "2024-04-07T00:00:00.000",
  "2024-04-07T00:00:00.000": "2024-04-05T00:00:00.000",
  "2024-05-02T00:00:00.000": "2024-05-11T00:00:00.000",
  "2024-05-11T00:00:00.000": "2024-05-02T00:00:00.000",
  "2024-05-03T00:00:00.000": "2024-06-17T00:00:00.000",
  "2024-06-17T00:00:00.000": "2024-05-03T00:00:00.000"
 }
}
)json";
}

// Twelve grades; a retaken course appears twice under one id (83, then 95).
const char* demoGradesJson()
{
    return
R"json([
 {
  "id": "(2024-2025-2)-211G0280-0099160-1",
  "name": "C程序设计基础",
  "credit": 3.0,
  "original": "83",
  "fivePoint": 3.9,
  "fourPoint": 3.9,
  "fourPointLegacy": 3.9,
  "hundredPoint": 83,
  "gpaIncluded": true,
  "creditIncluded": true
 },
 {
  "id": "(2024-2025-2)-211G0280-0099160-1",
  "name": "C程序设计基础",
  "credit": 3.0,
  "original": "95",
  "fivePoint": 5.0,
  "fourPoint": 4.3,
  "fourPointLegacy": 4.0,
  "hundredPoint": 95,
  "gpaIncluded": true,
  "creditIncluded": true
 },
 {
  "id": "(2024-2025-2)-061B0020-0099101-1",
  "name": "线性代数",
  "credit": 3.5,
  "original": "92",
  "fivePoint": 4.8,
  "fourPoint": 4.2,
  "fourPointLegacy": 4.0,
  "hundredPoint": 92,
  "gpaIncluded": true,
  "creditIncluded": true
 },
 {
  "id": "(2024-2025-2)-821T0150-0099122-1",
  "name": "大学物理（甲）Ⅱ",
  "credit": 4.0,
  "original": "87",
  "fivePoint": 4.2,
  "fourPoint": 4.0,
  "fourPointLegacy": 4.0,
  "hundredPoint": 87,
  "gpaIncluded": true,
  "creditIncluded": true
 },
 {
  "id": "(2024-2025-2)-761T0010-0099133-1",
  "name": "概率论与数理统计",
  "credit": 2.5,
  "original": "90",
  "fivePoint": 4.5,
  "fourPoint": 4.1,
  "fourPointLegacy": 4.0,
  "hundredPoint": 90,
  "gpaIncluded": true,
  "creditIncluded": true
 },
 {
  "id": "(2024-2025-2)-031E0020-0099145-1",
  "name": "中国近现代史纲要",
  "credit": 3.0,
  "original": "85",
  "fivePoint": 3.9,
  "fourPoint": 3.9,
  "fourPointLegacy": 3.9,
  "hundredPoint": 85,
  "gpaIncluded": true,
  "creditIncluded": true
 },
 {
  "id": "(2024-2025-2)-051F0600-0099150-1",
  "name": "英语交流与写作",
  "credit": 2.0,
  "original": "A",
  "fivePoint": 4.8,
  "fourPoint": 4.2,
  "fourPointLegacy": 4.0,
  "hundredPoint": 90,
  "gpaIncluded": true,
  "creditIncluded": true
 },
 {
  "id": "(2024-2025-2)-401B0010-0099171-1",
  "name": "体育Ⅱ",
  "credit": 1.0,
  "original": "88",
  "fivePoint": 4.2,
  "fourPoint": 4.0,
  "fourPointLegacy": 4.0,
  "hundredPoint": 88,
  "gpaIncluded": true,
  "creditIncluded": true
 },
 {
  "id": "(2024-2025-2)-101G0030-0099189-1",
  "name": "工程图学",
  "credit": 2.5,
  "original": "93",
  "fivePoint": 4.8,
  "fourPoint": 4.2,
  "fourPointLegacy": 4.0,
  "hundredPoint": 93,
  "gpaIncluded": true,
  "creditIncluded": true
 },
 {
  "id": "(2024-2025-2)-211C0030-0099192-1",
  "name": "数据结构基础",
  "credit": 2.5,
  "original": "96",
  "fivePoint": 5.0,
  "fourPoint": 4.3,
  "fourPointLegacy": 4.0,
  "hundredPoint": 96,
  "gpaIncluded": true,
  "creditIncluded": true
 },
 {
  "id": "(2024-2025-2)-PPAE0010-0099201-1",
  "name": "形势与政策Ⅱ",
  "credit": 1.0,
  "original": "合格",
  "fivePoint": 0.0,
  "fourPoint": 0.0,
  "fourPointLegacy": 0.0,
  "hundredPoint": 75,
  "gpaIncluded": false,
  "creditIncluded": true
 },
 {
  "id": "(2023-2024-2)-401B0010-0088123-1",
  "name": "体育Ⅱ",
  "credit": 1.0,
  "original": "79",
  "fivePoint": 3.3,
  "fourPoint": 3.3,
  "fourPointLegacy": 3.3,
  "hundredPoint": 79,
  "gpaIncluded": true,
  "creditIncluded": true
 }
]
)json";
}

// A learning-platform reply with ten open homework items.
const char* demoHomeworkJson()
{
    return
R"json({
 "todo_list": [
  {
   "course_code": "061B0020",
   "course_id": 70000,
   "course_name": "线性代数",
   "course_type": 1,
   "end_time": "2024-05-06T15:59:00Z",
   "id": 900100,
   "is_locked": false,
   "is_student": true,
   "prerequisites": [],
   "title": "第三章课后习题",
   "type": "homework"
  },
  {
   "course_code": "211G0280",
   "course_id": 70017,
   "course_name": "C程序设计基础",
   "course_type": 1,
   "end_time": "2024-05-10T15:59:00Z",
   "id": 900101,
   "is_locked": false,
   "is_student": true,
   "prerequisites": [],
   "title": "实验二：指针与数组",
   "type": "homework"
  },
  {
   "course_code": "821T0150",
   "course_id": 70034,
   "course_name": "大学物理（甲）Ⅱ",
   "course_type": 1,
   "end_time": "2024-05-14T15:59:00Z",
   "id": 900102,
   "is_locked": false,
   "is_student": true,
   "prerequisites": [],
   "title": "大物作业 第12周",
   "type": "homework"
  },
  {
   "course_code": "761T0010",
   "course_id": 70051,
   "course_name": "概率论与数理统计",
   "course_type": 1,
   "end_time": "2024-05-18T15:59:00Z",
   "id": 900103,
   "is_locked": false,
   "is_student": true,
   "prerequisites": [],
   "title": "概率论作业五",
   "type": "homework"
  },
  {
   "course_code": "031E0020",
   "course_id": 70068,
   "course_name": "中国近现代史纲要",
   "course_type": 1,
   "end_time": "2024-05-22T15:59:00Z",
   "id": 900104,
   "is_locked": false,
   "is_student": true,
   "prerequisites": [],
   "title": "读书报告：近代化进程",
   "type": "homework"
  },
  {
   "course_code": "051F0600",
   "course_id": 70085,
   "course_name": "英语交流与写作",
   "course_type": 1,
   "end_time": "2024-05-26T15:59:00Z",
   "id": 900105,
   "is_locked": false,
   "is_student": true,
   "prerequisites": [],
   "title": "Essay draft 2",
   "type": "homework"
  },
  {
   "course_code": "101G0030",
   "course_id": 70102,
   "course_name": "工程图学",
   "course_type": 1,
   "end_time": "2024-05-30T15:59:00Z",
   "id": 900106,
   "is_locked": false,
   "is_student": true,
   "prerequisites": [],
   "title": "三视图练习",
   "type": "homework"
  },
  {
   "course_code": "211C0030",
   "course_id": 70119,
   "course_name": "数据结构基础",
   "course_type": 1,
   "end_time": "2024-06-03T15:59:00Z",
   "id": 900107,
   "is_locked": false,
   "is_student": true,
   "prerequisites": [],
   "title": "链表实现",
   "type": "homework"
  },
  {
   "course_code": "211G0280",
   "course_id": 70136,
   "course_name": "C程序设计基础",
   "course_type": 1,
   "end_time": "2024-06-07T15:59:00Z",
   "id": 900108,
   "is_locked": false,
   "is_student": true,
   "prerequisites": [],
   "title": "实验三：结构体",
   "type": "homework"
  },
  {
   "course_code": "061B0020",
   "course_id": 70153,
   "course_name": "线性代数",
   "course_type": 1,
   "end_time": "2024-06-11T15:59:00Z",
   "id": 900109,
   "is_locked": false,
   "is_student": true,
   "prerequisites": [],
   "title": "第五章课后习题",
   "type": "homework"
  }
 ]
}
)json";
}

}  // namespace MockSpiderData
