import { cx, pick } from "../classes";

const SIZES = { xs: "input-xs", sm: "input-sm", md: "", lg: "input-lg", xl: "input-xl" };
const VARIANTS = {
    default: "",
    primary: "input-primary",
    secondary: "input-secondary",
    accent: "input-accent",
    neutral: "input-neutral",
    info: "input-info",
    success: "input-success",
    warning: "input-warning",
    error: "input-error",
};
const STYLE_TYPES = { default: "", ghost: "input-ghost" };

export default function Input({
    inputSize = "md",
    variant = "default",
    styleType = "default",
    icon,
    iconPosition = "right",
    label,
    error,
    wrapperClassName = "",
    className = "",
    ...rest
}) {
    const classes = cx(
        "input",
        pick(SIZES, inputSize),
        pick(VARIANTS, error ? "error" : variant),
        pick(STYLE_TYPES, styleType),
        className,
    );
    const field = (
        <div className="relative">
            <input {...rest} className={classes} />
            {icon && (
                <div className={cx("absolute top-1/2 -translate-y-1/2", iconPosition === "left" ? "left-2" : "right-2")}>
                    {icon}
                </div>
            )}
        </div>
    );
    return (
        <div className={cx("relative", wrapperClassName)}>
            {label ? (
                <fieldset className="fieldset">
                    <legend className="fieldset-legend">{label}</legend>
                    {field}
                </fieldset>
            ) : (
                field
            )}
            {error && <p className="text-error text-sm absolute top-full mt-1">{error}</p>}
        </div>
    );
}
