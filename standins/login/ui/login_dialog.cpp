/*
 * Runs the login dialog over a caller-owned LoginForm: the constructor builds the picture, field,
 * communication and button sections in that order, then copies the form into the widgets. Texts
 * live in the form as GBK bytes and in the widgets as QStrings; FromGbk and ToGbk convert them at
 * each copy. The fields_ map ties each Field value to its widget, so a form verdict or a
 * verification result can focus the widget to correct. On accept the widgets are written back to
 * the form, the form is validated, and any method other than plain password runs the verify
 * callable. The dialog then closes accepted or reports through showError and stays open.
 */
#include "standins/login/ui/login_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/gbk.h"

namespace vk::login {
namespace {

// A picture wider than this is scaled down to it.
constexpr int kMaxPictureWidth = 520;

// Both toggle texts carry the same &C mnemonic, so Alt+C works whether the communication section
// is open or closed; only the arrows change.
const QString kShowCommunication = QStringLiteral("通讯设置(&C) >>");
const QString kHideCommunication = QStringLiteral("通讯设置(&C) <<");

}  // namespace

// GBK bytes pass through UTF-8 on both sides, because QString speaks UTF-8 through fromStdString
// and toStdString.
QString FromGbk(const std::string& gbk) { return QString::fromStdString(GbkToUtf8(gbk)); }
std::string ToGbk(const QString& text) { return Utf8ToGbk(text.toStdString()); }

LoginDialog::LoginDialog(LoginForm& form, const QString& title, const QString& picturePath,
                         const QString& iconPath, QWidget* parent)
    : QDialog(parent), form_(form) {
  // The chain test finds the dialog by this object name, and its widgets by the names given below,
  // so renaming any of them breaks that test.
  setObjectName(QStringLiteral("loginDialog"));
  setWindowTitle(title);
  if (!iconPath.isEmpty()) {
    QIcon icon(iconPath);
    if (!icon.isNull()) setWindowIcon(icon);
  }
  // A HoldviewBox exists for exactly the length of the Verify call and is handed to it; the call
  // gets the chosen method and the form's verification input.
  verify = [](const LoginForm& f) {
    HoldviewBox box;
    return Verify(f.method, f.VerificationInput(), box);
  };
  showError = [this](const QString& text) {
    // The text may come from a server: shown as it is, never as markup.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("错误"), text, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  };

  layout_ = new QVBoxLayout(this);
  // The dialog takes the size its contents need, also when the
  // communication section opens or closes.
  layout_->setSizeConstraint(QLayout::SetFixedSize);
  // The calls add sections top to bottom in this order; SetTabOrder and LoadFromForm need every
  // widget to exist already, so they come last.
  BuildPicture(title, picturePath);
  BuildFields();
  BuildCommunication();
  BuildButtons();
  SetTabOrder();
  LoadFromForm();

  // ShowCommunication also relabels communicationToggle_, so it has to follow BuildButtons.
  // FieldWidget returns null for a field with no widget, and then nothing gets focus.
  ShowCommunication(form_.ShowCommunicationAtStart());
  if (QWidget* w = FieldWidget(form_.InitialFocus())) w->setFocus(Qt::OtherFocusReason);
}

// A missing path or an unreadable image leaves pixmap null, and the title banner takes its place.
// Example: an 800x600 picture is scaled to 520x390, keeping its aspect ratio.
void LoginDialog::BuildPicture(const QString& title, const QString& picturePath) {
  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("picture"));
  QPixmap pixmap;
  if (!picturePath.isEmpty()) pixmap.load(picturePath);
  if (!pixmap.isNull()) {
    if (pixmap.width() > kMaxPictureWidth)
      pixmap = pixmap.scaledToWidth(kMaxPictureWidth, Qt::SmoothTransformation);
    picture->setPixmap(pixmap);
    picture->setAlignment(Qt::AlignCenter);
  } else {
    // No picture: a banner with the title (the caller's text), on one line.
    picture->setTextFormat(Qt::PlainText);
    // PlainText keeps a title that contains markup from being rendered as rich text.
    picture->setText(title);
    picture->setAlignment(Qt::AlignCenter);
    picture->setMinimumHeight(64);
    picture->setMargin(12);
    QFont f = picture->font();
    f.setPointSizeF(f.pointSizeF() * 1.4);
    f.setBold(true);
    picture->setFont(f);
    picture->setStyleSheet(QStringLiteral("QLabel { background-color: #1f5fa8; color: white; }"));
  }
  layout_->addWidget(picture);
}

// Each edit is registered in fields_ under its Field so FieldWidget can find it; maxLength counts
// characters, not GBK bytes.
QLineEdit* LoginDialog::AddLineEdit(const char* name, int maxLength, Field field) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setMaxLength(maxLength);
  fields_[field] = edit;
  return edit;
}

void LoginDialog::BuildFields() {
  // 79 characters: the 80-byte buffers less the terminating NUL.
  const int textMax = static_cast<int>(kLoginTextSize) - 1;
  method_ = new QComboBox(this);
  method_->setObjectName(QStringLiteral("method"));
  // Each item stores its Method as an int, which LoadFromForm looks up with findData and
  // StoreToForm reads back with currentData; only the methods in form_.methods are offered.
  for (Method m : form_.methods) method_->addItem(FromGbk(MethodLabel(m)), static_cast<int>(m));
  fields_[Field::kMethod] = method_;
  customerNo_ = AddLineEdit("customerNo", textMax, Field::kCustomerNo);
  password_ = AddLineEdit("password", textMax, Field::kPassword);
  password_->setEchoMode(QLineEdit::Password);
  // Dynamic passwords are digits, at most 10 (the library refuses more).
  dynamicPassword_ = AddLineEdit("dynamicPassword", 16, Field::kDynamicPassword);
  dynamicPassword_->setPlaceholderText(QStringLiteral("动态密码器或手机上显示的6位数字"));
  dynamicPassword_->setInputMethodHints(Qt::ImhDigitsOnly);
  keyPin_ = AddLineEdit("keyPin", 8, Field::kKeyPin);  // the key opens with at most 8 characters
  keyPin_->setEchoMode(QLineEdit::Password);
  systemCode_ = AddLineEdit("systemCode", textMax, Field::kSystemCode);
  for (QLineEdit* e : {customerNo_, password_, dynamicPassword_, keyPin_, systemCode_}) e->setMinimumWidth(200);

  auto* form = new QFormLayout;
  fieldsLayout_ = form;
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->addRow(QStringLiteral("登录方式(&M)："), method_);
  form->addRow(QStringLiteral("客户号(&U)："), customerNo_);
  form->addRow(QStringLiteral("密码(&P)："), password_);
  form->addRow(QStringLiteral("动态密码(&D)："), dynamicPassword_);
  form->addRow(QStringLiteral("USB Key PIN码(&K)："), keyPin_);
  form->addRow(QStringLiteral("系统代码(&S)："), systemCode_);
  // Connected after the items are added, so filling the combo does not trigger UpdateMethodFields.
  connect(method_, &QComboBox::currentIndexChanged, this, [this] { UpdateMethodFields(); });
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // The 1:4:1 stretches keep the form centred under a picture wider than the fields.
  row->addLayout(form, 4);
  row->addStretch(1);
  layout_->addLayout(row);
}

void LoginDialog::BuildCommunication() {
  communication_ = new QGroupBox(QStringLiteral("通讯设置"), this);
  communication_->setObjectName(QStringLiteral("communication"));
  auto* grid = new QGridLayout(communication_);
  for (int i = 0; i < kServerCount; ++i) {
    std::string name = "serverAddress" + std::to_string(i + 1);
    serverAddress_[i] = AddLineEdit(name.c_str(), 15, ServerAddressField(i));
    serverAddress_[i]->setPlaceholderText(QStringLiteral("例如 127.0.0.1"));
    name = "serverPort" + std::to_string(i + 1);
    serverPort_[i] = AddLineEdit(name.c_str(), 5, ServerPortField(i));
    auto* label = new QLabel(QStringLiteral("服务器%1：").arg(i + 1), communication_);
    label->setBuddy(serverAddress_[i]);
    grid->addWidget(label, i, 0, Qt::AlignRight);
    grid->addWidget(serverAddress_[i], i, 1);
    grid->addWidget(new QLabel(QStringLiteral("端口："), communication_), i, 2, Qt::AlignRight);
    grid->addWidget(serverPort_[i], i, 3);
  }

  useProxy_ = new QCheckBox(QStringLiteral("使用代理服务器(&X)"), communication_);
  useProxy_->setObjectName(QStringLiteral("useProxy"));
  fields_[Field::kUseProxy] = useProxy_;
  grid->addWidget(useProxy_, kServerCount, 0, 1, 4);

  proxyAddress_ = AddLineEdit("proxyAddress", 15, Field::kProxyAddress);
  proxyPort_ = AddLineEdit("proxyPort", 5, Field::kProxyPort);
  // Limits come from the record's field sizes less one for the NUL: 79 for the user, 87 for the
  // password.
  proxyUser_ = AddLineEdit("proxyUser", static_cast<int>(sizeof(LinkRecord::proxyUser)) - 1, Field::kProxyUser);
  proxyPassword_ = AddLineEdit("proxyPassword", static_cast<int>(sizeof(LinkRecord::proxyPassword)) - 1,
                               Field::kProxyPassword);
  proxyPassword_->setEchoMode(QLineEdit::Password);
  // With three servers, row 3 holds the checkbox, row 4 the proxy address and port, row 5 the user
  // and row 6 the password.
  const int r = kServerCount + 1;
  grid->addWidget(new QLabel(QStringLiteral("代理地址："), communication_), r, 0, Qt::AlignRight);
  grid->addWidget(proxyAddress_, r, 1);
  grid->addWidget(new QLabel(QStringLiteral("端口："), communication_), r, 2, Qt::AlignRight);
  grid->addWidget(proxyPort_, r, 3);
  grid->addWidget(new QLabel(QStringLiteral("用户名："), communication_), r + 1, 0, Qt::AlignRight);
  grid->addWidget(proxyUser_, r + 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("密码："), communication_), r + 2, 0, Qt::AlignRight);
  grid->addWidget(proxyPassword_, r + 2, 1);
  grid->setColumnStretch(1, 3);
  grid->setColumnStretch(3, 1);
  // Five digits fit with room to spare.
  const int portWidth = fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 16;
  for (QLineEdit* e : serverPort_) e->setFixedWidth(portWidth);
  proxyPort_->setFixedWidth(portWidth);

  connect(useProxy_, &QCheckBox::toggled, this, [this] { UpdateProxyEnabled(); });
  layout_->addWidget(communication_);
}

void LoginDialog::BuildButtons() {
  // Without autoDefault, a focused toggle does not take over Enter, so Enter keeps going to the
  // default login button; the chain test submits with Return.
  communicationToggle_ = new QPushButton(kShowCommunication, this);
  communicationToggle_->setObjectName(QStringLiteral("communicationToggle"));
  communicationToggle_->setAutoDefault(false);
  connect(communicationToggle_, &QPushButton::clicked, this, [this] {
    ShowCommunication(!CommunicationShown());
    // Focus moves to the first server address only when the click opened the section.
    if (CommunicationShown()) serverAddress_[0]->setFocus(Qt::TabFocusReason);
  });

  loginButton_ = new QPushButton(QStringLiteral("登录"), this);
  loginButton_->setObjectName(QStringLiteral("loginButton"));
  loginButton_->setDefault(true);
  cancelButton_ = new QPushButton(QStringLiteral("取消"), this);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  // This calls the overridden accept, so every login click goes through validation and
  // verification.
  connect(loginButton_, &QPushButton::clicked, this, [this] { accept(); });
  connect(cancelButton_, &QPushButton::clicked, this, [this] { reject(); });

  auto* row = new QHBoxLayout;
  row->addWidget(communicationToggle_);
  row->addStretch(1);
  row->addWidget(loginButton_);
  row->addWidget(cancelButton_);
  layout_->addLayout(row);
}

void LoginDialog::SetTabOrder() {
  QList<QWidget*> order = {method_, customerNo_, password_, dynamicPassword_, keyPin_, systemCode_};
  for (int i = 0; i < kServerCount; ++i) order << serverAddress_[i] << serverPort_[i];
  order << useProxy_ << proxyAddress_ << proxyPort_ << proxyUser_ << proxyPassword_;
  order << loginButton_ << cancelButton_ << communicationToggle_;
  // Consecutive pairs are chained, from the method combo through the fields, the communication
  // widgets and the buttons to the toggle at the end.
  for (int i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
}

void LoginDialog::LoadFromForm() {
  const int index = method_->findData(static_cast<int>(form_.method));
  // A method that is not offered (findData gives -1) falls back to the first item.
  method_->setCurrentIndex(index < 0 ? 0 : index);
  // Called explicitly because setCurrentIndex emits no change when the index is already current.
  // It runs before the codes are filled in, so its clearing does not erase them.
  UpdateMethodFields();
  dynamicPassword_->setText(FromGbk(form_.dynamicPassword));
  keyPin_->setText(FromGbk(form_.keyPin));
  customerNo_->setText(FromGbk(form_.customerNo));
  password_->setText(FromGbk(form_.password));
  systemCode_->setText(FromGbk(form_.systemCode));
  for (int i = 0; i < kServerCount; ++i) {
    serverAddress_[i]->setText(FromGbk(form_.servers[i].address));
    serverPort_[i]->setText(FromGbk(form_.servers[i].port));
  }
  useProxy_->setChecked(form_.useProxy);
  proxyAddress_->setText(FromGbk(form_.proxyAddress));
  proxyPort_->setText(FromGbk(form_.proxyPort));
  proxyUser_->setText(FromGbk(form_.proxyUser));
  proxyPassword_->setText(FromGbk(form_.proxyPassword));
  // toggled fires only on a change, so an unchecked box sends no signal; this call sets the
  // enabled state in every case.
  UpdateProxyEnabled();
}

void LoginDialog::StoreToForm() {
  form_.method = static_cast<Method>(method_->currentData().toInt());
  form_.dynamicPassword = ToGbk(dynamicPassword_->text());
  form_.keyPin = ToGbk(keyPin_->text());
  form_.customerNo = ToGbk(customerNo_->text());
  form_.password = ToGbk(password_->text());
  form_.systemCode = ToGbk(systemCode_->text());
  for (int i = 0; i < kServerCount; ++i) {
    form_.servers[i].address = ToGbk(serverAddress_[i]->text());
    form_.servers[i].port = ToGbk(serverPort_[i]->text());
  }
  form_.useProxy = useProxy_->isChecked();
  form_.proxyAddress = ToGbk(proxyAddress_->text());
  form_.proxyPort = ToGbk(proxyPort_->text());
  form_.proxyUser = ToGbk(proxyUser_->text());
  form_.proxyPassword = ToGbk(proxyPassword_->text());
}

void LoginDialog::UpdateProxyEnabled() {
  const bool on = useProxy_->isChecked();
  // Disabling keeps the proxy texts, so they are still stored to the form when the box is
  // unchecked.
  for (QLineEdit* e : {proxyAddress_, proxyPort_, proxyUser_, proxyPassword_}) e->setEnabled(on);
}

void LoginDialog::UpdateMethodFields() {
  const auto m = static_cast<Method>(method_->currentData().toInt());
  // setRowVisible hides the label together with the field.
  fieldsLayout_->setRowVisible(dynamicPassword_, m == Method::kOtp);
  fieldsLayout_->setRowVisible(keyPin_, m == Method::kKey || m == Method::kCert);
  // A code typed for one method is not kept for another.
  if (m != Method::kOtp) dynamicPassword_->clear();
  if (m != Method::kKey && m != Method::kCert) keyPin_->clear();
  // A single offered method leaves nothing to choose, so the combo is disabled.
  method_->setEnabled(method_->count() > 1);
}

QWidget* LoginDialog::FieldWidget(Field field) const {
  auto it = fields_.find(field);
  return it == fields_.end() ? nullptr : it->second;
}

// isHidden instead of isVisible gives the right answer before the dialog itself is shown, when
// isVisible would report false for every child.
bool LoginDialog::CommunicationShown() const { return !communication_->isHidden(); }

void LoginDialog::ShowCommunication(bool shown) {
  communication_->setVisible(shown);
  communicationToggle_->setText(shown ? kHideCommunication : kShowCommunication);
}

// Writes the widgets back to the form, then either accepts the dialog or reports a failure and
// focuses the field to correct. Plain password logins need only form validation.
void LoginDialog::accept() {
  StoreToForm();
  Verdict verdict = form_.Validate();
  if (verdict.ok && form_.method != Method::kPassword) {
    // The verification blocks this thread; the waiting box paints on its own.
    setEnabled(false);
    Verification v = verify ? verify(form_) : Verification{};
    setEnabled(true);
    // The proof is copied even when verification fails, replacing any proof from an earlier
    // attempt.
    form_.proof = v.proof;
    if (!v.ok) {
      // An empty message becomes the generic failure text. fieldToFix 1, 2 and 3 focus the dynamic
      // password, the key PIN and the customer number; any other value focuses nothing.
      verdict = Verdict{false, v.message.empty() ? ToGbk(QStringLiteral("验证失败！")) : v.message,
                        v.fieldToFix == 1   ? Field::kDynamicPassword
                        : v.fieldToFix == 2 ? Field::kKeyPin
                        : v.fieldToFix == 3 ? Field::kCustomerNo
                                            : Field::kNone};
    }
  }
  if (verdict.ok) {
    QDialog::accept();
    return;
  }
  // A communication field is inside the section, so the section is opened first, making the field
  // visible before it gets focus.
  if (IsCommunicationField(verdict.field)) ShowCommunication(true);
  if (showError) showError(FromGbk(verdict.message));
  if (QWidget* w = FieldWidget(verdict.field)) {
    w->setFocus(Qt::OtherFocusReason);
    // Selecting the whole text lets the customer overwrite the rejected entry by simply typing.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->selectAll();
  }
}

}  // namespace vk::login
