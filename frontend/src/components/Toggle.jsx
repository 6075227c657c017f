import { cx, pick } from "../classes";

const SIZES = { xs: "toggle-xs", sm: "toggle-sm", md: "", lg: "toggle-lg" };
const VARIANTS = {
    default: "",
    primary: "toggle-primary",
    secondary: "toggle-secondary",
    accent: "toggle-accent",
    neutral: "toggle-neutral",
    info: "toggle-info",
    success: "toggle-success",
    warning: "toggle-warning",
    error: "toggle-error",
};

export default function Toggle({
    toggleSize = "md",
    variant = "primary",
    label,
    wrapperClassName = "",
    className = "",
    ...rest
}) {
    const toggle = (
        <input
            {...rest}
            type="checkbox"
            className={cx("toggle", pick(SIZES, toggleSize), pick(VARIANTS, variant), className)}
        />
    );
    if (label) {
        return (
            <label className={cx("inline-flex items-center cursor-pointer gap-3 w-fit", wrapperClassName)}>
                <span>{label}</span>
                {toggle}
            </label>
        );
    }
    return wrapperClassName ? <div className={wrapperClassName}>{toggle}</div> : toggle;
}
