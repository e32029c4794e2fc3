#pragma once

#include <QByteArray>
#include <QString>

// Replies of the second-classroom platform as the tests replay them: activity records
// ("getSqjl"), the credit summary ("getMyInfo") and identity ("ctx") objects.
namespace SztzReplies {

// Three records: an approved one in the second classroom (2.5 points), one still under review
// in the third, and one the platform marks deleted.
inline QByteArray records(const QByteArray& extra = {})
{
    return R"({"success":true,"code":0,)" + extra + R"("data":[
  {"id":101,"jd":2.5,"sfsc":false,"gxsj":"2024-03-01 10:00:00",
   "xm":{"mc":"志愿服务","xmfl":{"id":1,"mc":"第二课堂"},"xmlb":{"mc":"志愿"},"xmlx":{"mc":"校级"}},
   "cyrshzt":{"value":5,"label":"审核通过"}},
  {"id":102,"jd":1,"sfsc":false,
   "xm":{"mc":"学术讲座","xmfl":{"id":2,"mc":"第三课堂"}},
   "cyrshzt":{"value":1,"label":"待审核"}},
  {"id":103,"jd":4,"sfsc":true,
   "xm":{"mc":"已删除项目","xmfl":{"id":1,"mc":"第二课堂"}},
   "cyrshzt":{"value":2,"label":"审核通过"}}
]})";
}

inline QByteArray emptyRecords()
{
    return R"({"success":true,"code":0,"data":[]})";
}

// A reply the platform gives when the session is gone: success without records.
inline QByteArray recordsWithoutData()
{
    return R"({"success":true,"code":0})";
}

inline QByteArray myInfo(const QString& xh)
{
    return QStringLiteral(R"({"code":0,"msg":"ok","extend":{"myInfo":{"xh":"%1","xm":"测试","dektJf":6.5,"dsktJf":3,"dsiktJf":1.25,"myTg":"通过","lyTg":"未通过"}}})")
        .arg(xh)
        .toUtf8();
}

inline QByteArray identity(const QString& userId, const QByteArray& roles = R"(["STUDENT"])")
{
    return QStringLiteral(R"({"anonymous":false,"userId":"%1","roles":)").arg(userId).toUtf8() + roles + "}";
}

inline QByteArray anonymousIdentity()
{
    return R"({"anonymous":true,"userId":"anonymousUser","roles":["ANONYMOUS_USER_ROLE"]})";
}

// The "ctx" reply around an identity object: Base64url without padding, as the platform sends.
inline QByteArray ctx(const QByteArray& identityJson, const QByteArray& code = "0")
{
    const QByteArray data =
        identityJson.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return R"({"success":true,"code":)" + code + R"(,"data":")" + data + R"("})";
}

} // namespace SztzReplies
