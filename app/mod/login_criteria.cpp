/*
 * Reads a login result as a list of optional failure texts, where an absent text means that slot
 * succeeded. The verdict looks at slot 0 alone, while the hint walks the later slots and names the
 * failed ones from tables matched by position.
 */
#include "mod/login_criteria.h"

#include <QStringList>

namespace {

// Entry i names slot i of the login result, so the order carries meaning. Entry 0 only keeps the
// indexes aligned, as degradedHint starts at 1.
const QStringList& undergraduateSlots()
{
    static const QStringList names{QStringLiteral("统一身份认证"), QStringLiteral("学在岚大"),
                                   QStringLiteral("教务网"),       QStringLiteral("素质拓展平台"),
                                   QStringLiteral("研究生院网"),   QStringLiteral("智慧研工")};
    return names;
}

const QStringList& graduateSlots()
{
    static const QStringList names{QStringLiteral("统一身份认证"), QStringLiteral("研究生院网"),
                                   QStringLiteral("学在岚大"), QStringLiteral("教务网")};
    return names;
}

// Latin phrases must be lower case here, because only the searched text is lowered before the
// comparison.
const QStringList& sessionPhrases()
{
    static const QStringList phrases{
        QStringLiteral("无法登录统一身份认证"), QStringLiteral("用户名或密码"), QStringLiteral("账号或密码"),
        QStringLiteral("登录已失效"),           QStringLiteral("登录态已失效"), QStringLiteral("登录态失效"),
        QStringLiteral("登录态已过期"),         QStringLiteral("登录已过期"),   QStringLiteral("登录过期"),
        QStringLiteral("请重新登录"),           QStringLiteral("需要重新登录"), QStringLiteral("cas ticket"),
        QStringLiteral("unauthorized"),
    };
    return phrases;
}

} // namespace

bool LoginCriteria::succeeded(const LoginResult& loginResult)
{
    // An empty result counts as failed, and first() needs an element.
    return !loginResult.isEmpty() && !loginResult.first();
}

bool LoginCriteria::looksLikeSessionProblem(const QString& text)
{
    const QString lower = text.toLower();
    for (const QString& phrase : sessionPhrases())
        if (lower.contains(phrase))
            return true;
    return false;
}

QString LoginCriteria::degradedHint(const LoginResult& loginResult, bool graduate)
{
    const QStringList& row = graduate ? graduateSlots() : undergraduateSlots();
    QStringList names;
    for (qsizetype i = 1; i < loginResult.size(); ++i) {
        if (!loginResult[i] || loginResult[i]->trimmed().isEmpty())
            continue;
        // A slot beyond the table is named by its number: index 4 with the four graduate names
        // gives "模块 4".
        names << (i < row.size() ? row[i] : QStringLiteral("模块 ") + QString::number(i));
    }
    if (names.isEmpty())
        return QString();
    return QStringLiteral("已登录，但") + names.join(QStringLiteral("、")) +
           QStringLiteral("暂时连不上。这些模块的数据稍后下拉刷新会自动重试，其它功能不受影响。");
}
